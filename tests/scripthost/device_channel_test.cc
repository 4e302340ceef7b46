// The device channel: owner-only folder and socket, refusal to replace what is not ours or to
// share a socket with a live app, peer checks, and the request/reply exchange.
#include "uikit/device_channel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "support/temp_dir.h"

namespace uikit {
namespace {

using foundation::Json;
using namespace std::chrono_literals;

class DeviceChannelTest : public ::testing::Test {
 protected:
  DeviceChannelTest() {
    handlers.add("echo", [](const Json& request, DeviceReply reply) {
      reply.ok({{"echo", request.value("text", "")}});
    });
    handlers.add("forget", [](const Json&, DeviceReply) {});
  }

  // Serves the queue on a worker while the test thread plays the device.
  Json roundTrip(DeviceChannelClient& client, Json request) {
    std::optional<foundation::Result<Json>> reply;
    std::thread device([&] {
      reply = client.request(request, 5s);
      queue.post([this] { queue.requestStop(); });
    });
    queue.run();
    device.join();
    if (!reply->ok()) return Json{{"failed", reply->error().localizedDescription}};
    return reply->value();
  }

  testsupport::TempDir dir;
  std::string socketPath = dir / "Run/app.sock";
  MainQueue queue;
  DeviceChannelHandlers handlers;
  foundation::MemoryLogSink log;
};

TEST_F(DeviceChannelTest, FolderAndSocketAreOwnerOnly) {
  ASSERT_EQ(mkdir((dir / "Run").c_str(), 0777), 0);
  chmod((dir / "Run").c_str(), 0777);  // a folder left open by someone must be closed again
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok()) << server.error().localizedDescription;
  struct stat st {};
  ASSERT_EQ(lstat((dir / "Run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  server.value().reset();
  EXPECT_NE(access(socketPath.c_str(), F_OK), 0) << "the server removes its socket";
}

TEST_F(DeviceChannelTest, NeverReplacesAFileThatIsNotASocketNorALiveServersSocket) {
  mkdir((dir / "Run").c_str(), 0700);
  std::ofstream(socketPath) << "precious";
  auto refused = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(std::ifstream(socketPath).rdbuf()->sgetc(), 'p');
  unlink(socketPath.c_str());

  auto first = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(first.ok());
  auto second = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().localizedDescription.find("already serves"), std::string::npos);
}

TEST_F(DeviceChannelTest, AStaleSocketOfACrashedAppIsReplaced) {
  auto first = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(first.ok());
  // A crashed app leaves its socket file behind: simulate by forgetting the server unclosed.
  pid_t child = fork();
  if (child == 0) {
    MainQueue childQueue;
    auto server = DeviceChannelServer::listen(socketPath + "2", childQueue, handlers, log);
    _exit(server.ok() ? 0 : 1);  // exits without running the destructor's cleanup
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(access((socketPath + "2").c_str(), F_OK), 0);
  auto replacement = DeviceChannelServer::listen(socketPath + "2", queue, handlers, log);
  EXPECT_TRUE(replacement.ok()) << replacement.error().localizedDescription;
}

TEST_F(DeviceChannelTest, ClientChecksItReachedTheProcessItStarted) {
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok());
  auto wrong = DeviceChannelClient::connect(socketPath, getpid() + 1);
  ASSERT_FALSE(wrong.ok());
  EXPECT_NE(wrong.error().localizedDescription.find("not by the app this device started"),
            std::string::npos);
  EXPECT_TRUE(DeviceChannelClient::connect(socketPath, getpid()).ok());
}

TEST_F(DeviceChannelTest, AnswersRequestsAndRefusesWhatItCannotServe) {
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok());
  auto client = DeviceChannelClient::connect(socketPath, getpid());
  ASSERT_TRUE(client.ok());
  Json echoed = roundTrip(**client, {{"op", "echo"}, {"text", "hola\nmundo"}});
  EXPECT_EQ(echoed["echo"], "hola\nmundo");
  EXPECT_EQ(echoed["ok"], true);
  EXPECT_EQ(roundTrip(**client, {{"op", "nope"}}), (Json{{"failed", "unknown op \"nope\""}}));
  EXPECT_EQ(roundTrip(**client, {{"op", "forget"}}),
            (Json{{"failed", "the app dropped this request without answering"}}));
}

TEST_F(DeviceChannelTest, AnotherUserCannotReachTheChannel) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok());
  pid_t child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(3);
    auto client = DeviceChannelClient::connect(socketPath);
    _exit(client.ok() ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a process of another user connected";
}

// Even with the folder and socket opened up by mistake, the server answers only its own user.
TEST_F(DeviceChannelTest, TheServerHangsUpOnAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok());
  chmod((dir.path()).c_str(), 0755);
  chmod((dir / "Run").c_str(), 0755);
  chmod(socketPath.c_str(), 0666);
  pid_t child = fork();
  if (child == 0) {
    if (setuid(65534) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
    const char request[] = "{\"op\":\"echo\",\"id\":1}\n";
    [[maybe_unused]] auto sent = write(fd, request, sizeof request - 1);
    char buffer[256];
    _exit(read(fd, buffer, sizeof buffer) <= 0 ? 0 : 1);  // hung up (or reset), no answer
  }
  queue.postAfter(500ms, [this] { queue.requestStop(); });
  queue.run();
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the server answered another user";
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "[UIKit] Refused a device-channel connection from uid 65534"),
            lines.end());
}

}  // namespace
}  // namespace uikit
