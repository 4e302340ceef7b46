// The device's transfer service over a temporary container, with requests that never reach the
// network: a result the device cannot record is reported and not delivered (the transfer stays
// pending, for a later run), and a key setting that would split into two headers is refused
// before anything is sent, naming the setting and never its value.
#include "transfer_service/device_transfer_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "bundle/property_list_file.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace transfers {
namespace {

using foundation::PropertyListValue;
using urlsession::TransferRecord;

class DeviceTransferServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device::makeDirectories(bundle));
    layout.root = dir / "device";
    ASSERT_TRUE(device::makeDirectories(layout.transfersDir()));
  }

  // A pending transfer whose key is a reference to the extension's ApiKey setting.
  void submit(uint64_t task) {
    TransferRecord record;
    record.taskIdentifier = task;
    record.sessionIdentifier = "session";
    record.request.url = "http://127.0.0.1:1/api";
    record.request.httpMethod = "POST";
    record.request.setValue("good-key", "X-API-KEY");
    urlsession::referToSettings(record, {{"ApiKey", PropertyListValue::string("good-key")}});
    ASSERT_TRUE(urlsession::TransferStore(layout.transfersDir()).write(record));
  }
  void installKey(const std::string& key) {
    ASSERT_TRUE(bundle::writePropertyList({{"ApiKey", PropertyListValue::string(key)}},
                                          bundle + "/Info.plist"));
  }
  RunReport run() {
    DeviceTransferService service(layout, bundle);
    return service
        .performPending([this](const std::string& session, const foundation::Json&) {
          delivered.push_back(session);
          return Delivery{true, ""};
        })
        .value();
  }

  testsupport::TempDir dir;
  const std::string bundle = dir / "Extension.appex";
  device::ContainerLayout layout;
  std::vector<std::string> delivered;
};

TEST_F(DeviceTransferServiceTest, AResultThatCannotBeRecordedIsReportedAndNotDelivered) {
  submit(7);
  installKey("k\r\nX-Evil: 1");  // so that nothing is sent: the result is an error at once
  // The record is written aside under the writer's process id, then renamed: a folder in that
  // place makes the write fail, even for root.
  const std::string aside = layout.transfersDir() + "/7.json.writing-" + std::to_string(::getpid());
  ASSERT_EQ(::mkdir(aside.c_str(), 0700), 0);

  RunReport report = run();
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_EQ(report.failures[0].rfind("task 7: its result could not be recorded", 0), 0u)
      << report.failures[0];
  EXPECT_TRUE(delivered.empty());
  auto listed = DeviceTransferService(layout, bundle).list().value();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].state, TransferRecord::State::kPending);

  // Once the device can write again, the next run records and delivers it.
  ASSERT_EQ(::rmdir(aside.c_str()), 0);
  report = run();
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(delivered, std::vector<std::string>{"session"});
}

TEST_F(DeviceTransferServiceTest, AKeyWithALineBreakInstalledAfterTheRequestIsNeverSent) {
  for (const char* key : {"k\r\nX-Evil: 1", "k\nX-Evil: 1", "k\rX-Evil: 1"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(key)));
    delivered.clear();
    submit(1);
    installKey(key);
    RunReport report = run();
    ASSERT_EQ(report.performed.size(), 1u);
    const auto& result = report.performed[0].result;
    ASSERT_TRUE(result && result->error);
    EXPECT_FALSE(result->response) << "the request was sent";
    EXPECT_NE(result->error->localizedDescription.find("ApiKey"), std::string::npos);
    EXPECT_EQ(result->error->description().find("X-Evil"), std::string::npos);
    EXPECT_EQ(delivered, std::vector<std::string>{"session"});
  }
}

// A record the device cannot read back is reported by its file, and nothing is performed or
// delivered: neither the damaged record nor the good one beside it changes. (A cut or foreign
// record was skipped as if it were not there, and wrong types threw.)
TEST_F(DeviceTransferServiceTest, ADamagedRecordIsReportedAndNothingIsPerformedOrDelivered) {
  static const struct {
    const char* name;
    std::string bytes;
    const char* problem;
  } cases[] = {
      {"a URL that is a number", R"({"task": 2, "request": {"url": 5}})",
       "request.url: expected a string, found an integer (5)"},
      {"a result of the wrong shape",
       R"({"task": 2, "state": "finished", "request": {}, "result": {"task": 2, "error": 7}})",
       "result.error: expected an object, found an integer (7)"},
      {"another task's record", R"({"task": 3, "request": {}})",
       "task: 3 is not the task of its name"},
      {"cut short", R"({"task": 2, "request": {"url": "http://)", "not JSON (parse error"},
      {"another program's data", R"({"name": "notes"})", "task: missing"},
      {"binary", std::string("\0\x01\x02", 3), "binary data, not JSON text"},
  };
  submit(1);
  installKey("k\r\nX-Evil: 1");  // nothing would be sent, were it performed
  const std::string good = layout.transfersDir() + "/1.json";
  const std::string damaged = layout.transfersDir() + "/2.json";
  const std::string kept = testsupport::readFile(good);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(damaged, std::ios::binary | std::ios::trunc) << c.bytes;
    const std::string expected = damaged + " is damaged: " + c.problem;

    auto listed = DeviceTransferService(layout, bundle).list();
    ASSERT_FALSE(listed.ok());
    EXPECT_NE(listed.error().localizedDescription.find(expected), std::string::npos)
        << listed.error().localizedDescription;
    auto performed =
        DeviceTransferService(layout, bundle)
            .performPending([this](const std::string& session, const foundation::Json&) {
              delivered.push_back(session);
              return Delivery{true, ""};
            });
    ASSERT_FALSE(performed.ok());
    EXPECT_NE(performed.error().localizedDescription.find(expected), std::string::npos);
    EXPECT_TRUE(delivered.empty());
    EXPECT_EQ(testsupport::readFile(good), kept);
    EXPECT_EQ(testsupport::readFile(damaged), c.bytes);
  }
}

// A task counter that is not a number would hand out the identifier of a recorded transfer
// again, and its record would be written over: the extension's submission fails instead.
TEST_F(DeviceTransferServiceTest, ADamagedTaskCounterHandsOutNoIdentifier) {
  submit(1);
  const std::string counter = layout.transfersDir() + "/next-task-id";
  std::ofstream(counter, std::ios::trunc) << "garbage";
  const std::string kept = testsupport::readFile(layout.transfersDir() + "/1.json");
  urlsession::ContainerTransferService service(layout.transfersDir(), nullptr);
  urlsession::URLRequest request;
  request.url = "http://127.0.0.1:1/other";
  auto id = service.submit("session", request);
  ASSERT_FALSE(id.ok());
  EXPECT_NE(id.error().localizedDescription.find(counter + " is damaged"), std::string::npos)
      << id.error().localizedDescription;
  EXPECT_EQ(testsupport::readFile(layout.transfersDir() + "/1.json"), kept);
  EXPECT_EQ(testsupport::readFile(counter), "garbage");
}

}  // namespace
}  // namespace transfers
