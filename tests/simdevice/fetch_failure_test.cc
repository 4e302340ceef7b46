// What the live page puts on a widget's card after its background fetch: the reason and the
// address when the last delivery of transfer events was the widget's and went wrong, nothing
// when it worked or was another widget's.
#include "fetch_failure.h"

#include <gtest/gtest.h>

namespace {

using foundation::Json;
using timelineservice::RunRecord;

// The line that opens a delivery of transfer events for the affirmation widget's fetch task; the
// delivery logs built from it count as that widget's.
constexpr const char* kEvents =
    "[AffirmationWidget] Received background session event for identifier: "
    "com.calmora.app.fetchAffirmationTask";

// A run record at `at` seconds since the epoch, holding the given log lines.
RunRecord run(double at, std::vector<std::string> log) {
  RunRecord r;
  r.at = foundation::Date{at};
  r.log = std::move(log);
  return r;
}

// The affirmation widget's run that started the fetch, at 100.
const RunRecord kStarted =
    run(100, {"[AffirmationProvider] DECISION: Fetching new affirmation (first time).",
              "[NetworkManager - Pebblenook] Sending Request Body: locale=en, timezone=UTC+1, "
              "appVersion=4.47.3, uid='u1' to URL: http://127.0.0.1:9/api/widgets/get_affirmation",
              "[NetworkManager - Pebblenook] Starting background download task for affirmation."});

TEST(FetchFailure, TheWidgetsFailedDeliveryGivesItsReasonAndAddress) {
  // Each case pairs kStarted with a delivery run at 100 seconds. For the HTTP 500 case, a later
  // "Task completed successfully" line still leaves the non-success line as the reason. The last
  // case shows that a failure in another widget's delivery shows nothing on this widget's card.
  static const struct {
    const char* name;
    std::vector<std::string> delivery;
    Json why;  // null: nothing to show
  } cases[] = {
      {"no service answers",
       {kEvents, "[NetworkManager BG] Task completed with error: Could not connect to the server.",
        "[NetworkManager BG] cleanupAndComplete called with nil location.",
        "[NetworkManager BG] urlSessionDidFinishEvents called."},
       "Could not connect to the server."},
      {"the service fails",
       {kEvents, "[NetworkManager BG] HTTP Status Code: 500",
        "[NetworkManager BG] Download task completed with non-success status: 500",
        "[NetworkManager BG] Error response body: oops",
        "[NetworkManager BG] Task completed successfully (no explicit error reported). Final "
        "status/cleanup handled in didFinishDownloadingTo."},
       "Download task completed with non-success status: 500"},
      {"an answer that is no affirmation",
       {kEvents, "[NetworkManager BG] HTTP Status Code: 200",
        "[NetworkManager BG] Parsed result from temp file: Text='nil', Color='nil'",
        "[NetworkManager BG] Failed to parse JSON correctly."},
       "Failed to parse JSON correctly."},
      {"a fetch that worked",
       {kEvents, "[NetworkManager BG] HTTP Status Code: 200",
        "[NetworkManager BG Saving] Saved serialized affirmation data for key affirmationData.",
        "[NetworkManager BG] Task completed successfully (no explicit error reported). Final "
        "status/cleanup handled in didFinishDownloadingTo."},
       nullptr},
      {"another widget's events",
       {"[StreakWidget] Received background session event for identifier: other",
        "[Other] Task completed with error: Could not connect to the server."},
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Json shown = simdevice::fetchFailure("AffirmationWidget", kStarted, run(100, c.delivery));
    // A null `why` means the card shows nothing, so the fields below are checked only for
    // failures.
    if (c.why.is_null()) {
      EXPECT_TRUE(shown.is_null()) << shown;
      continue;
    }
    ASSERT_TRUE(shown.is_object());
    EXPECT_EQ(shown["why"], c.why);
    // The address comes from the "to URL:" line in kStarted's log, not from the delivery.
    EXPECT_EQ(shown["url"], "http://127.0.0.1:9/api/widgets/get_affirmation");
    // 100 seconds after the epoch is 00:01:40 on 1970-01-01, the delivery run's time.
    EXPECT_EQ(shown["at"], "1970-01-01T00:01:40Z");
  }
}

TEST(FetchFailure, WithoutTheRunThatStartedItTheAddressIsUnknown) {
  const RunRecord failed =
      run(100, {kEvents, "[NetworkManager BG] Task completed with error: The request timed out."});
  // A later run of the widget (a policy refresh) no longer holds the request's address.
  const Json later = simdevice::fetchFailure("AffirmationWidget", run(200, {}), failed);
  EXPECT_EQ(later["why"], "The request timed out.");
  EXPECT_TRUE(later["url"].is_null());
  // With no delivery at all, the card shows nothing.
  EXPECT_TRUE(simdevice::fetchFailure("AffirmationWidget", kStarted, std::nullopt).is_null());
}

}  // namespace
