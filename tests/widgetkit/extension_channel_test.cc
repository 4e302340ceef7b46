// The device's side of the private channel against stand-in extension processes: an answer,
// a crash, a hang past the deadline, an early exit and a reply that is not one. The device
// must always get its answer or a description of how the process ended.
#include "widgetkit/extension_channel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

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

TEST_F(ExtensionProcessTest, MissingExecutableFailsToLaunch) {
  auto p = widgetkit::ExtensionProcess::launch({dir / "absent", 1s});
  EXPECT_FALSE(p.ok());
}

}  // namespace
