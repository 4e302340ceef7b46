/*
 * Tests the SQLite-backed defaults suites: SqliteSuiteOpener maps a suite name to a database file
 * under a container directory and hands back a store, or nothing, and the store reads and writes
 * property-list values by key. The cases check that value types never convert into one another and
 * that separate openers see each other's commits. They also check that unsafe names, missing or
 * unwritable containers and foreign files are refused with distinct error codes. Environment
 * subclasses of StoreEnv stand in for a failing flush and a read-only container, and forked
 * children test concurrent and killed writers.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "foundation/sqlite_user_defaults.h"
#include "support/integrity_check.h"
#include "support/temp_dir.h"

namespace foundation {
namespace {

constexpr std::string_view kSuite = "group.com.calmora.calmorapp.widgets";

// Each test runs in its own fresh temporary directory, used as the container.
class SuiteTest : public ::testing::Test {
 protected:
  std::string container() const { return dir_.path(); }
  testsupport::TempDir dir_;
};

// Typed getters do not convert: a stored value of another type reads as absent, or as 0 from
// integer, so a string holding JSON is not bytes and bytes are neither a string nor a dictionary.
TEST_F(SuiteTest, ValueTypesStayApart) {
  SqliteSuiteOpener opener(container());
  auto store = opener.open(kSuite);
  ASSERT_TRUE(store);
  store->set("s", PropertyListValue::string("{\"a\":1}"));
  store->set("b", PropertyListValue::data("{\"a\":1}"));
  store->set("d", PropertyListValue::date(Date{1741204800}));
  store->setInteger("i", 3);
  store->set("dict",
             PropertyListValue::dictionary({{"2025-03-05", PropertyListValue::string("well")}}));

  EXPECT_EQ(store->string("s"), "{\"a\":1}");
  EXPECT_FALSE(store->data("s")) << "a string read back as bytes counts as absent";
  EXPECT_EQ(store->data("b"), "{\"a\":1}");
  EXPECT_FALSE(store->string("b"));
  EXPECT_FALSE(store->dictionary("b")) << "bytes read back as a dictionary count as absent";
  // The date is read back through the generic object accessor and asDate.
  EXPECT_EQ(store->object("d")->asDate()->secondsSince1970, 1741204800);
  EXPECT_FALSE(store->string("d"));
  EXPECT_EQ(store->integer("i"), 3);
  EXPECT_EQ(store->integer("s"), 0);
  EXPECT_EQ(store->integer("missing"), 0);
  EXPECT_EQ(store->dictionary("dict")->at("2025-03-05"), PropertyListValue::string("well"));

  store->set("s", PropertyListValue::integer(9));  // any type replaces any type
  EXPECT_FALSE(store->string("s"));
  store->remove("s");
  // Removing a key that was never set is accepted without failing.
  store->remove("never-there");
  EXPECT_FALSE(store->object("s"));
  EXPECT_TRUE(store->synchronize());
}

// The two openers stand for the app and its extension; the widget's store was opened before the
// write and still sees it, so a store does not answer from a snapshot taken when it was opened.
TEST_F(SuiteTest, EveryOpenSeesTheLatestCommitOfAnyConnection) {
  SqliteSuiteOpener app(container()), extension(container());  // two processes' openers
  auto appStore = app.open(kSuite);
  auto widgetStore = extension.open(kSuite);
  appStore->set("sharedUid", PropertyListValue::string("u1"));
  EXPECT_EQ(widgetStore->string("sharedUid"), "u1");
  appStore->set("sharedUid", PropertyListValue::string("u2"));
  EXPECT_EQ(extension.open(kSuite)->string("sharedUid"), "u2");
}

TEST_F(SuiteTest, NamesThatCouldLeaveTheContainerAreRefused) {
  SqliteSuiteOpener opener(container() + "/AppGroup");
  std::filesystem::create_directories(container() + "/AppGroup");
  // The names cover empty and dot-only names, parent references, both kinds of separator, a
  // doubled dot inside a name, and control characters.
  const char* names[] = {"", "/", ".", "..", "../x", "a/b", "a\\b", "x..y", "bad\nname", "tab\t"};
  for (const char* name : names) EXPECT_FALSE(opener.open(name)) << name;
  // Nothing was created anywhere for them.
  EXPECT_FALSE(std::filesystem::exists(container() + "/x.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(container() + "/AppGroup/Library/x.sqlite"));
  EXPECT_TRUE(opener.open(kSuite));
}

// Opening does not create the container; it must already exist, and it is still absent afterwards.
TEST_F(SuiteTest, MissingContainerGivesNothing) {
  SqliteSuiteOpener opener(container() + "/nowhere");
  EXPECT_FALSE(opener.open(kSuite));
  EXPECT_FALSE(std::filesystem::exists(container() + "/nowhere"));
}

// A file at the database path that is not a store of this opener makes open return nothing and is
// left as it was.
TEST_F(SuiteTest, FilesThatAreNotStoresGiveNothingAndStayUntouched) {
  SqliteSuiteOpener opener(container());
  std::string path = opener.databasePath(kSuite);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());

  {  // a text file
    std::ofstream(path) << "not a database at all, just some text that is long enough";
    EXPECT_FALSE(opener.open(kSuite));
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The text is byte for byte what was written, so the refused open wrote nothing.
    EXPECT_EQ(text, "not a database at all, just some text that is long enough");
  }
  {  // someone else's SQLite database
    std::filesystem::remove(path);
    sqlite3* db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // A valid SQLite file holding a table of its own is refused as well.
    sqlite3_exec(db, "CREATE TABLE notes(x); INSERT INTO notes VALUES (1)", 0, 0, 0);
    sqlite3_close(db);
    EXPECT_FALSE(opener.open(kSuite));
  }
}

// Each way a suite can fail to open, told apart, while the plain `open` answers nothing alike.
TEST_F(SuiteTest, AFailedOpenSaysWhy) {
  namespace fs = std::filesystem;
  // Helper for the setUp lambdas: creates the parent folders and runs sql in a database at path; a
  // failed ASSERT inside it only returns from the lambda.
  auto sqlite = [](const std::string& path, const char* sql) {
    fs::create_directories(fs::path(path).parent_path());
    sqlite3* db;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  struct Case {
    const char* fixture;
    std::string_view suite;
    // setUp receives the container and kSuite's database path and shapes the file system before
    // the open.
    std::function<void(const std::string& container, const std::string& path)> setUp;
    int code;
    std::string_view mentions;  // in the error's description
  } cases[] = {
      {"missing container", kSuite, [](auto& c, auto&) { fs::remove_all(c); },
       kSuiteContainerMissing, "is missing"},
      {"a text file", kSuite,
       [](auto&, auto& path) {
         fs::create_directories(fs::path(path).parent_path());
         std::ofstream(path) << "not a database at all, just some text that is long enough";
       },
       kSuiteNotAStore, ".sqlite is not a database"},
      {"a SQLite file with foreign tables", kSuite,
       [&](auto&, auto& path) {
         // A real SQLite database whose tables are not the store's must be reported as foreign,
         // not as a non-database.
         sqlite(path, "CREATE TABLE notes(x); INSERT INTO notes VALUES (1)");
       },
       kSuiteForeignDatabase, "another program's database"},
      {"a SQLite file marked by another program", kSuite,
       [&](auto&, auto& path) { sqlite(path, "PRAGMA application_id=42"); }, kSuiteForeignDatabase,
       "another program's database"},
      {"a name with a path separator", "../escape", [](auto&, auto&) {}, kSuiteNameRefused,
       "\"../escape\" could leave the container"},
      {"a name with a control character", "bad\nname", [](auto&, auto&) {}, kSuiteNameRefused,
       "bad\\nname"},
      {"a folder where the database goes", kSuite,
       [](auto&, auto& path) { fs::create_directories(path); }, kSuiteUnavailable, ".sqlite"},
      {"a file where the library folder goes", kSuite,
       [](auto& c, auto&) { std::ofstream(c + "/Library") << "x"; }, kSuiteUnavailable,
       "cannot create"},
  };
  // The case list also covers a file whose application_id header field is set but has no tables,
  // which is still refused as foreign.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    testsupport::TempDir dir;
    std::string container = dir.path() + "/AppGroup";
    fs::create_directories(container);
    SqliteSuiteOpener opener(container);
    // setUp always works on kSuite's path, so for the refused-name cases it does nothing and the
    // name alone causes the failure.
    c.setUp(container, opener.databasePath(kSuite));
    // openSuite returns the reason as an error with a domain, a code and a description.
    auto opened = opener.openSuite(c.suite);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().domain, kSuiteErrorDomain);
    EXPECT_EQ(opened.error().code, c.code) << opened.error().description();
    EXPECT_NE(opened.error().localizedDescription.find(c.mentions), std::string::npos)
        << opened.error().localizedDescription;
    // The plain open gives the same empty answer in every case.
    EXPECT_FALSE(opener.open(c.suite));
  }
}

// Breaks the flush, as a full or failing disk would.
class FailingSyncEnv : public StoreEnv {
 public:
  // Every file sync reports failure, while the writes themselves still go through.
  bool syncFile(int) override { return false; }
};

class ReadOnlyContainerEnv : public StoreEnv {
 public:
  // Every directory looks unwritable to the opener.
  bool isWritableDirectory(const std::string&) override { return false; }
};

TEST_F(SuiteTest, SynchronizeReportsAFailedFlush) {
  FailingSyncEnv env;
  SqliteSuiteOpener opener(container(), env);
  auto store = opener.open(kSuite);
  store->set("k", PropertyListValue::integer(1));
  EXPECT_FALSE(store->synchronize());
  EXPECT_EQ(store->integer("k"), 1) << "the write itself still landed";
}

TEST_F(SuiteTest, ContainerThatCannotBeWrittenGivesNothing) {
  ReadOnlyContainerEnv env;
  SqliteSuiteOpener opener(container(), env);
  EXPECT_FALSE(opener.open(kSuite));
}

TEST_F(SuiteTest, AWriterWaitsForAnotherProcessesLockInsteadOfFailing) {
  SqliteSuiteOpener opener(container());
  auto store = opener.open(kSuite);
  store->set("k", PropertyListValue::integer(1));
  ASSERT_TRUE(store->synchronize());
  // Another process holds the write lock for a moment.
  sqlite3* db;
  ASSERT_EQ(sqlite3_open(opener.databasePath(kSuite).c_str(), &db), SQLITE_OK);
  // A zero busy timeout makes this connection fail at once instead of waiting if the lock were
  // taken; BEGIN EXCLUSIVE must succeed immediately.
  sqlite3_busy_timeout(db, 0);
  ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE", 0, 0, 0), SQLITE_OK);
  // The write runs on its own thread because it blocks until the exclusive lock is released.
  auto blocked = std::thread([&] { store->set("k", PropertyListValue::integer(2)); });
  // Holding the lock for 50 ms makes the writer wait; its busy handling must outlast this.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Committing releases the lock and lets the blocked writer finish.
  sqlite3_exec(db, "COMMIT", 0, 0, 0);
  blocked.join();
  sqlite3_close(db);
  // The writer waited for the lock instead of failing: both commits are there.
  EXPECT_EQ(store->integer("k"), 2);
  EXPECT_TRUE(store->synchronize());
}

using testsupport::integrityCheck;

// Each child writes its own keys; returns the pids.
pid_t spawnWriter(const std::string& container, const std::string& prefix, int count) {
  // The child builds its own opener rather than using any connection of the parent and leaves
  // through _exit, so the parent's copied test state is not torn down. Exit code 3 means an open
  // failed, 4 that the final synchronize failed, 0 success.
  pid_t pid = ::fork();
  if (pid == 0) {
    SqliteSuiteOpener opener(container);
    for (int i = 0; i < count; ++i) {
      auto store = opener.open(kSuite);  // open afresh for every access, as the product does
      if (!store) ::_exit(3);
      store->set(prefix + std::to_string(i), PropertyListValue::integer(i));
      store->set("shared", PropertyListValue::string(prefix + std::to_string(i)));
    }
    ::_exit(opener.open(kSuite)->synchronize() ? 0 : 4);
  }
  return pid;
}

TEST_F(SuiteTest, TwoProcessesWritingAtOnceLoseNothing) {
  SqliteSuiteOpener opener(container());
  // The store exists before either child opens it.
  ASSERT_TRUE(opener.open(kSuite));
  constexpr int kCount = 1000;
  pid_t a = spawnWriter(container(), "a", kCount);
  pid_t b = spawnWriter(container(), "b", kCount);
  // Each child must exit normally with code 0, meaning every open and its final synchronize
  // succeeded.
  for (pid_t pid : {a, b}) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  auto store = opener.open(kSuite);
  for (int i = 0; i < kCount; ++i) {
    ASSERT_EQ(store->integer("a" + std::to_string(i)), i);
    ASSERT_EQ(store->integer("b" + std::to_string(i)), i);
  }
  auto last = store->string("shared");
  ASSERT_TRUE(last);
  EXPECT_TRUE(*last == "a999" || *last == "b999") << *last;  // one of the two last writes won
  // SQLite's integrity check must report "ok" after the concurrent writes.
  EXPECT_EQ(integrityCheck(opener.databasePath(kSuite)), "ok");
}

// The writer is killed partway through a million writes; the database must stay intact and every
// committed key must be readable.
TEST_F(SuiteTest, AWriterKilledMidStreamLeavesAReadableStore) {
  SqliteSuiteOpener opener(container());
  opener.open(kSuite)->set("before", PropertyListValue::string("kept"));
  pid_t writer = spawnWriter(container(), "k", 1000000);
  // 300 ms lets the child commit some keys before the kill; how many varies from run to run.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ::kill(writer, SIGKILL);
  int status = 0;
  ::waitpid(writer, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));

  EXPECT_EQ(integrityCheck(opener.databasePath(kSuite)), "ok");
  auto store = opener.open(kSuite);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->string("before"), "kept");
  // Every key the writer reached holds its whole value, with no gap before the last one.
  int written = 0;
  // The child writes k0, k1, ... in order, so counting up to the first absent key counts the
  // commits that landed.
  while (store->object("k" + std::to_string(written))) {
    EXPECT_EQ(store->integer("k" + std::to_string(written)), written);
    ++written;
  }
  EXPECT_GT(written, 0);
  // The key after the first absent one is absent too, so the committed keys form one unbroken run.
  EXPECT_FALSE(store->object("k" + std::to_string(written + 1)));
  // The store still accepts and flushes writes after the crash.
  store->set("after", PropertyListValue::integer(1));
  EXPECT_TRUE(store->synchronize());
}

}  // namespace
}  // namespace foundation
