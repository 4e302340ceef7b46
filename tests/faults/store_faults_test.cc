// The shared store under real processes and real files: writers racing on one suite while
// another is killed mid-write. A write counts as acknowledged once `set` returned in its
// process; no acknowledged write may be lost, whatever happened to the others.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "foundation/sqlite_user_defaults.h"
#include "support/integrity_check.h"
#include "support/temp_dir.h"

namespace {

using foundation::PropertyListValue;
using foundation::SqliteSuiteOpener;

constexpr std::string_view kSuite = "group.com.calmora.calmorapp.widgets";

using testsupport::integrityCheck;

// The value a writer stores under its i-th key: big enough that a write takes a while, so a
// kill is likely to land inside one, and different for every key.
std::string payload(const std::string& prefix, int i) {
  std::string value(prefix.size() > 1 ? 48 * 1024 : 512, static_cast<char>('a' + i % 26));
  value += prefix + std::to_string(i);
  return value;
}

// A writer process: stores `count` keys (forever when count < 0), each through a freshly opened
// suite as the product does, and reports each key's number on `ack` once `set` returned.
struct Writer {
  pid_t pid = -1;
  int ack = -1;  // read end
};

Writer spawnWriter(const std::string& container, const std::string& prefix, int count) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    SqliteSuiteOpener opener(container);
    for (int i = 0; count < 0 || i < count; ++i) {
      auto store = opener.open(kSuite);
      if (!store) ::_exit(3);
      store->set(prefix + std::to_string(i), PropertyListValue::data(payload(prefix, i)));
      store->set("last", PropertyListValue::string(prefix + std::to_string(i)));
      std::string line = std::to_string(i) + "\n";
      if (::write(fds[1], line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        ::_exit(4);
    }
    ::_exit(opener.open(kSuite)->synchronize() ? 0 : 5);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Reads whatever acknowledgements are waiting (up to `waitMs`); false at end of stream.
bool readAcks(int fd, std::string& pending, std::vector<int>& acks, int waitMs) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, waitMs) <= 0) return true;
  char buffer[4096];
  ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  pending.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
    acks.push_back(std::stoi(pending.substr(0, end)));
    pending.erase(0, end + 1);
  }
  return true;
}

std::vector<int> drainAcks(int fd) {
  std::string pending;
  std::vector<int> acks;
  while (readAcks(fd, pending, acks, /*waitMs=*/-1)) {
  }
  ::close(fd);
  return acks;
}

int waitStatus(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(StoreFaults, TwoWritersKeepEveryAcknowledgedWriteWhileAThirdIsKilledMidWrite) {
  testsupport::TempDir container;
  SqliteSuiteOpener opener(container.path());
  ASSERT_TRUE(opener.open(kSuite));
  opener.open(kSuite)->set("before", PropertyListValue::string("kept"));

  constexpr int kCount = 200;
  Writer victim = spawnWriter(container.path(), "victim", /*count=*/-1);
  Writer a = spawnWriter(container.path(), "a", kCount);
  Writer b = spawnWriter(container.path(), "b", kCount);
  ASSERT_GT(victim.pid, 0);
  ASSERT_GT(a.pid, 0);
  ASSERT_GT(b.pid, 0);

  // Let the victim get some writes in while the other two are busy too, then kill it.
  std::string pending;
  std::vector<int> victimAcks;
  while (victimAcks.size() < 40) {
    ASSERT_TRUE(readAcks(victim.ack, pending, victimAcks, /*waitMs=*/10000))
        << "the victim stopped writing";
  }
  ::kill(victim.pid, SIGKILL);
  int victimStatus = waitStatus(victim.pid);
  ASSERT_TRUE(WIFSIGNALED(victimStatus));
  // Acknowledgements it sent before it died still count.
  for (int ack : drainAcks(victim.ack)) victimAcks.push_back(ack);

  const std::map<std::string, Writer*> writers = {{"a", &a}, {"b", &b}};
  std::map<std::string, std::vector<int>> acks;
  for (const auto& [prefix, writer] : writers) {
    acks[prefix] = drainAcks(writer->ack);
    int status = waitStatus(writer->pid);
    ASSERT_TRUE(WIFEXITED(status)) << prefix;
    EXPECT_EQ(WEXITSTATUS(status), 0) << prefix << " could not write or flush";
    EXPECT_EQ(acks[prefix].size(), static_cast<size_t>(kCount)) << prefix;
  }
  acks["victim"] = victimAcks;

  EXPECT_EQ(integrityCheck(opener.databasePath(kSuite)), "ok");
  auto store = opener.open(kSuite);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->string("before"), "kept");
  for (const auto& [prefix, numbers] : acks) {
    for (int i : numbers) {
      auto value = store->object(prefix + std::to_string(i));
      ASSERT_TRUE(value && value->asData()) << prefix << i << " was acknowledged but is gone";
      ASSERT_EQ(*value->asData(), payload(prefix, i)) << prefix << i << " is not what was written";
    }
  }
  // The key every writer overwrote holds one whole value, naming a key its writer stored first.
  auto last = store->string("last");
  ASSERT_TRUE(last);
  EXPECT_TRUE(store->object(*last)) << *last;
  // And the suite takes new writes at once: the dead writer holds no lock.
  store->set("after", PropertyListValue::integer(1));
  EXPECT_TRUE(store->synchronize());
  EXPECT_EQ(store->integer("after"), 1);
}

}  // namespace
