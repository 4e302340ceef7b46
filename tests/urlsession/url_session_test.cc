// The platform's defence against a header value that would reach the service as two headers:
// the session never hands such a request to the transfer service (the task completes with an
// error naming the header), and the device's resolution of a transfer record refuses a setting
// that holds a line break, whatever the installed Info.plist says by then. Errors name the
// header or the setting, never the value.
#include "urlsession/url_session.h"

#include <gtest/gtest.h>

#include <mutex>

#include "support/fake_transfer_service.h"
#include "support/temp_dir.h"
#include "urlsession/transfer_store.h"

namespace urlsession {
namespace {

using foundation::PropertyListValue;

// Keeps the errors its tasks completed with.
class RecordingDelegate final : public URLSessionDownloadDelegate {
 public:
  void didFinishDownloadingTo(URLSession&, URLSessionDownloadTask&, const std::string&) override {}
  void didCompleteWithError(URLSession&, URLSessionTask&,
                            const std::optional<foundation::Error>& error) override {
    std::lock_guard lock(mutex_);
    completions_.push_back(error);
  }
  void didFinishEventsForBackgroundURLSession(URLSession&) override {}

  std::vector<std::optional<foundation::Error>> completions() {
    std::lock_guard lock(mutex_);
    return completions_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::optional<foundation::Error>> completions_;
};

const struct {
  const char* name;
  const char* value;
  bool sent;
} kHeaderValues[] = {
    {"CR LF and a header after it", "k\r\nX-Evil: 1", false},
    {"a lone line feed", "k\nX-Evil: 1", false},
    {"a lone carriage return", "k\rX-Evil: 1", false},
    {"a line break at the end", "k\r\n", false},
    {"an empty value", "", true},
    {"tabs, colons and blanks", "k: v\tw", true},
};

TEST(URLSessionHeaders, AValueThatWouldSplitIntoTwoHeadersIsNeverHandedOver) {
  for (const auto& c : kHeaderValues) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    testsupport::FakeTransferService transfers{dir.path()};
    auto delegate = std::make_shared<RecordingDelegate>();
    auto session = URLSession::make(URLSessionConfiguration::background("s"), delegate, transfers);
    URLRequest request;
    request.url = "http://127.0.0.1:1/x";
    request.httpMethod = "POST";
    request.setValue("application/json", "Content-Type");
    request.setValue(c.value, "X-API-KEY");
    session->downloadTask(request)->resume();
    session->waitForDelegateQueue();

    if (c.sent) {
      ASSERT_EQ(transfers.submitted().size(), 1u);
      EXPECT_EQ(transfers.submitted()[0].request.value("X-API-KEY"), c.value);
      EXPECT_TRUE(delegate->completions().empty());
      continue;
    }
    EXPECT_TRUE(transfers.submitted().empty());
    ASSERT_EQ(delegate->completions().size(), 1u);
    const std::optional<foundation::Error> error = delegate->completions()[0];
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, kURLErrorDomain);
    EXPECT_EQ(error->code, kURLErrorBadURL);
    EXPECT_NE(error->localizedDescription.find("X-API-KEY"), std::string::npos);
    EXPECT_EQ(error->description().find("X-Evil"), std::string::npos) << error->description();
  }
}

TEST(TransferRecordHeaders, TheDeviceRefusesASettingOrValueWithALineBreak) {
  // The record as the extension left it: the key as a reference to its setting.
  TransferRecord record;
  record.request.url = "http://127.0.0.1:1/x";
  record.request.setValue("application/json", "Content-Type");
  record.request.setValue("good-key", "X-API-KEY");
  referToSettings(record, {{"ApiKey", PropertyListValue::string("good-key")}});
  ASSERT_EQ(record.headerSettings.at("X-API-KEY"), "ApiKey");

  for (const auto& c : kHeaderValues) {
    SCOPED_TRACE(c.name);
    // The Info.plist installed after the request was made.
    auto request = resolvedRequest(record, {{"ApiKey", PropertyListValue::string(c.value)}});
    if (c.sent) {
      ASSERT_TRUE(request) << request.error().description();
      EXPECT_EQ(request->value("X-API-KEY"), c.value);
      continue;
    }
    ASSERT_FALSE(request);
    EXPECT_NE(request.error().localizedDescription.find("ApiKey"), std::string::npos);
    EXPECT_EQ(request.error().description().find("X-Evil"), std::string::npos);

    // A value of the record's own is checked too.
    TransferRecord literal;
    literal.request = record.request;
    literal.request.setValue(c.value, "X-Other");
    auto refused = resolvedRequest(literal, {{"ApiKey", PropertyListValue::string("good-key")}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().localizedDescription.find("X-Other"), std::string::npos);
    EXPECT_EQ(refused.error().description().find("X-Evil"), std::string::npos);
  }
}

}  // namespace
}  // namespace urlsession
