// The device channel: owner-only folder and socket, refusal to replace what is not ours or to
// share a socket with a live app, peer checks, and the request/reply exchange.
#include "uikit/device_channel.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "foundation/json.h"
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

  // A device of its own making: a plain socket that writes and reads when the test says so.
  int connectPlainly() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    return fd;
  }

  // Runs the queue until `done` holds, looking every few milliseconds.
  void runUntil(std::function<bool()> done) {
    std::function<void()> look = [&] {
      if (done()) return queue.requestStop();
      queue.postAfter(5ms, look);
    };
    queue.post(look);
    queue.run();
  }

  bool logged(const std::string& line) const {
    auto lines = log.lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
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

// A device that stops reading: the reply that cannot be written in time ends the connection.
// Kept open, the device would wait for ever for the end of the cut reply, and the next reply
// would follow its first half on the same line.
TEST_F(DeviceChannelTest, AReplyThatCannotBeWrittenInTimeClosesTheConnection) {
  handlers.add("large", [](const Json&, DeviceReply reply) {
    reply.ok({{"text", std::string(size_t{8} << 20, 'x')}});  // far more than a socket holds
  });
  bool lastAnswered = false;
  handlers.add("last", [&lastAnswered](const Json&, DeviceReply reply) {
    reply.ok();
    lastAnswered = true;
  });
  auto server =
      DeviceChannelServer::listen(socketPath, queue, handlers, log, /*replySendTimeout=*/100ms);
  ASSERT_TRUE(server.ok()) << server.error().localizedDescription;
  int fd = connectPlainly();
  const std::string requests = "{\"op\":\"large\",\"id\":1}\n{\"op\":\"last\",\"id\":2}\n";
  ASSERT_EQ(write(fd, requests.data(), requests.size()), static_cast<ssize_t>(requests.size()));
  const std::string closedLine =
      "[UIKit] Closed a device-channel connection: a reply could not be sent";
  runUntil([&] { return lastAnswered || logged(closedLine); });

  // Now the device reads, up to the end of the connection or a generous deadline.
  std::string received;
  bool closed = false;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!closed && std::chrono::steady_clock::now() < deadline) {
    pollfd pfd{fd, POLLIN, 0};
    if (poll(&pfd, 1, 100) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n <= 0) closed = true;
    if (n > 0) received.append(chunk, static_cast<size_t>(n));
  }
  close(fd);
  EXPECT_TRUE(closed) << "the app kept the connection open after writing " << received.size()
                      << " bytes of a reply";
  EXPECT_TRUE(logged(closedLine));
  EXPECT_EQ(received.find('\n'), std::string::npos) << "a reply followed the cut one";
}

// Copying or writing a JSON value recurses once per level: an "id" nested a few hundred
// thousand levels deep, echoed into its reply, ended the app. Such a request is refused, and
// the connection goes on serving.
TEST_F(DeviceChannelTest, ARequestNestedTooDeeplyIsRefusedInsteadOfEndingTheApp) {
  auto server = DeviceChannelServer::listen(socketPath, queue, handlers, log);
  ASSERT_TRUE(server.ok());
  int fd = connectPlainly();
  const size_t depth = 300000;
  const std::string requests = "{\"op\":\"echo\",\"id\":" + std::string(depth, '[') +
                               std::string(depth, ']') + "}\n" +
                               "{\"op\":\"echo\",\"id\":2,\"text\":\"still here\"}\n";
  std::string received;
  std::thread device([&] {
    for (size_t sent = 0; sent < requests.size();) {
      ssize_t n = write(fd, requests.data() + sent, requests.size() - sent);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char chunk[4096];
    while (std::count(received.begin(), received.end(), '\n') < 2) {
      ssize_t n = read(fd, chunk, sizeof chunk);
      if (n <= 0) break;
      received.append(chunk, static_cast<size_t>(n));
    }
    queue.post([this] { queue.requestStop(); });
  });
  queue.run();
  device.join();
  close(fd);
  EXPECT_EQ(received,
            "{\"error\":\"a request may nest at most 64 levels\",\"id\":null,\"ok\":false}\n"
            "{\"echo\":\"still here\",\"id\":2,\"ok\":true}\n");
}

// How a connection's bytes become request lines, whatever pieces they come in, and where a
// line too long ends them.
TEST(DeviceRequestLinesTest, SplitsPiecesIntoLinesUpToOneTooLong) {
  static const struct {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> lines;
    bool refused;
  } cases[] = {
      {"two in one piece", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}, false},
      {"one byte at a time", {"{", "\"", "a", "\"", ":", "1", "}", "\n"}, {"{\"a\":1}"}, false},
      {"a line waits for its newline", {"{\"a\":1}\n{\"b\""}, {"{\"a\":1}"}, false},
      {"empty lines are lines", {"\n\n"}, {"", ""}, false},
      {"exactly the limit", {"0123456789\n"}, {"0123456789"}, false},
      {"a whole line over the limit", {"ok\n0123456789A\nlost\n"}, {"ok"}, true},
      {"a piece over the limit", {"ok\n01234567", "89A"}, {"ok"}, true},
      {"nothing after a refusal", {"0123456789AB", "\nlost\n"}, {}, true},
  };
  for (const auto& c : cases) {
    DeviceRequestLines reader(/*maxLineBytes=*/10);
    std::vector<std::string> lines;
    for (const auto& piece : c.pieces) {
      reader.append(piece);
      while (auto line = reader.next()) lines.push_back(*line);
    }
    EXPECT_EQ(lines, c.lines) << c.name;
    EXPECT_EQ(reader.refused(), c.refused) << c.name;
  }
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
