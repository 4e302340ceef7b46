// Links reaching the host app while its script is still loading: the real app process, a script
// bundle that takes its time to evaluate, and the device channel written to before the script
// has run a line. Every link must reach the script once, in the order it was sent, after the
// URL the app was launched with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/device_environment.h"
#include "support/files.h"
#include "support/temp_dir.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Evaluating this takes a while before the real script even starts.
constexpr const char* kSlowStart =
    "{ const start = Date.now(); while (Date.now() - start < 700) {} }\n";

int connectWhenListening(const std::string& path, pid_t app) {
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(2ms)) {
    if (::waitpid(app, nullptr, WNOHANG) == app) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    ::close(fd);
  }
  return -1;
}

// Reads reply lines until `count` arrived (or the app went quiet for too long).
std::vector<std::string> readLines(int fd, size_t count) {
  std::vector<std::string> lines;
  std::string pending;
  while (lines.size() < count) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 30000) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      lines.push_back(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
  }
  return lines;
}

std::vector<std::string> linesWithPrefix(const std::string& text, const std::string& prefix) {
  std::vector<std::string> kept;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) == 0) kept.push_back(line);
  }
  return kept;
}

TEST(AppLinksFaults, LinksSentWhileTheScriptLoadsArriveOnceInOrderAfterTheLaunchURL) {
  // The app with a slow copy of its script beside it, as its bundle.
  testsupport::TempDir appDir;
  testsupport::TempDir container;
  std::string app = appDir / "calmoraappv2";
  std::filesystem::copy_file(CALMORAAPP_PATH, app);
  std::filesystem::permissions(app, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(appDir / "calmoraappv2.app");
  std::ofstream(appDir / "calmoraappv2.app/main.jsbundle")
      << kSlowStart << testsupport::readFile(CALMORA_MAIN_JSBUNDLE);

  std::string output = appDir / "stdout.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string containerEnv = std::string(device::kEnvContainer) + "=" + container.path();
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  env.push_back(containerEnv.data());
  env.push_back(nullptr);
  std::vector<std::string> args = {app, "--launch-url", "calmoraapp://streak"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, app.c_str(), &actions, nullptr, argv.data(), env.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  int fd = connectWhenListening(device::ContainerLayout{container.path()}.controlSocket(), pid);
  if (fd < 0) ::kill(pid, SIGKILL);
  ASSERT_GE(fd, 0) << "the app never opened its device channel";
  // All at once, without waiting for a reply: the script is still being evaluated.
  const std::string requests =
      R"({"id":1,"op":"open","url":"calmoraapp://binnacle"})"
      "\n"
      R"({"id":2,"op":"continue","url":"https://calmora.app/emotion/well"})"
      "\n"
      R"({"id":3,"op":"open","url":"calmoraapp://affirmation"})"
      "\n"
      R"({"id":4,"op":"idle"})"
      "\n";
  ASSERT_EQ(::write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  std::vector<std::string> replies = readLines(fd, 4);
  const std::string quit = "{\"id\":5,\"op\":\"quit\"}\n";
  (void)!::write(fd, quit.data(), quit.size());
  readLines(fd, 1);
  ::close(fd);
  int status = 0;
  ::waitpid(pid, &status, 0);

  ASSERT_EQ(replies.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NE(replies[i].find("\"handled\":true"), std::string::npos) << replies[i];
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string printed = testsupport::readFile(output);
  EXPECT_EQ(linesWithPrefix(printed, "[calmoraappv2] link received"),
            (std::vector<std::string>{
                "[calmoraappv2] link received (launch): calmoraapp://streak",
                "[calmoraappv2] link received (opened): calmoraapp://binnacle",
                "[calmoraappv2] link received (opened): https://calmora.app/emotion/well",
                "[calmoraappv2] link received (opened): calmoraapp://affirmation",
            }))
      << printed;
}

}  // namespace
