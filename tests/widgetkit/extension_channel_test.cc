// The device's side of the private channel against stand-in extension processes: an answer,
// a crash, a hang past the deadline, an early exit and a reply that is not one. The device
// must always get its answer or a description of how the process ended.
#include "widgetkit/extension_channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

class ExtensionProcessTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;

  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path;
  }

  std::unique_ptr<widgetkit::ExtensionProcess> launch(const std::string& exe,
                                                      std::chrono::milliseconds deadline = 5s) {
    auto p = widgetkit::ExtensionProcess::launch({exe, deadline});
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().localizedDescription);
    return p.ok() ? std::move(p).value() : nullptr;
  }
};

TEST_F(ExtensionProcessTest, AnswersComeBackOverTheChannelNotStdout) {
  auto p = launch(script("answer", R"(read line <&3
echo "log line on stdout"
echo "{\"ok\":true,\"fd\":\"$WIDGETKIT_CHANNEL_FD\"}" >&3)"));
  auto reply = p->request({{"op", "list"}});
  ASSERT_TRUE(reply.ok()) << reply.error().localizedDescription;
  EXPECT_EQ((*reply)["fd"], "3");
  const auto& exit = p->finish();
  EXPECT_TRUE(exit.clean()) << exit.description();
  EXPECT_GT(exit.maxRssKiB, 0);
}

TEST_F(ExtensionProcessTest, FailuresDescribeHowTheProcessEnded) {
  struct {
    const char* name;
    std::string body;
    std::string mentions;
  } cases[] = {
      {"crash", "read line <&3\nkill -SEGV $$", "killed by signal 11"},
      {"early-exit", "exit 3", "exited with status 3 before answering"},
      {"hang", "exec sleep 30", "did not answer before its deadline"},
      {"garbage", "read line <&3\necho 'hello' >&3\nexec sleep 30", "not a reply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = launch(script(c.name, c.body), 300ms);
    auto reply = p->request({{"op", "timeline"}, {"kind", "X"}});
    ASSERT_FALSE(reply.ok());
    EXPECT_NE(reply.error().localizedDescription.find(c.mentions), std::string::npos)
        << reply.error().localizedDescription;
    ASSERT_TRUE(p->exit().has_value());
    // Once a request failed the process is gone; asking again fails at once.
    EXPECT_FALSE(p->request({{"op", "list"}}).ok());
  }
}

TEST_F(ExtensionProcessTest, HangAfterTheChannelClosesIsKilledAtTheDeadline) {
  auto p =
      launch(script("linger", "read line <&3\necho '{\"ok\":true}' >&3\nexec sleep 30"), 300ms);
  ASSERT_TRUE(p->request({{"op", "list"}}).ok());
  const auto& exit = p->finish();
  EXPECT_FALSE(exit.exited);
  EXPECT_EQ(exit.signal, SIGKILL);
  EXPECT_TRUE(exit.killedAtDeadline);
}

// A start that fails in the started process (its executable, its standard output) is the
// launch's error, with the system's reason, rather than a process that ends at once.
TEST_F(ExtensionProcessTest, AStartThatFailsIsTheLaunchsErrorWithItsReason) {
  std::ofstream(dir / "not-executable") << "#!/bin/sh\n";
  const std::string answering = script("answer", "read line <&3\necho '{\"ok\":true}' >&3");
  struct Case {
    std::string executable;
    std::string stdoutPath;
    int error;
  } cases[] = {
      {dir / "absent", "", ENOENT},
      {dir / "not-executable", "", EACCES},
      {answering, dir / "no-such-folder/out.txt", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.executable + " > " + c.stdoutPath);
    auto p = widgetkit::ExtensionProcess::launch(
        {.executable = c.executable, .deadline = 1s, .stdoutPath = c.stdoutPath});
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().code, c.error) << p.error().localizedDescription;
    EXPECT_NE(p.error().localizedDescription.find("cannot start " + c.executable),
              std::string::npos)
        << p.error().localizedDescription;
  }
}

TEST_F(ExtensionProcessTest, StandardOutputGoesToTheFileAsked) {
  const std::string out = dir / "out.txt";
  std::ofstream(out) << "left from before\n";
  auto p = widgetkit::ExtensionProcess::launch(
      {.executable = script("log", "echo logged\nread line <&3\necho '{\"ok\":true}' >&3"),
       .deadline = 5s,
       .stdoutPath = out});
  ASSERT_TRUE(p.ok()) << p.error().localizedDescription;
  ASSERT_TRUE((*p)->request({{"op", "list"}}).ok());
  EXPECT_TRUE((*p)->finish().clean());
  std::ifstream file(out);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "logged\n");
}

}  // namespace
