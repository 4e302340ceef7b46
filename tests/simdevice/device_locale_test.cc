// The device's language end to end: a device always has one (LANG's when it names a locale ICU
// knows, else Spanish), an unknown --locale is refused before anything runs, and a device
// without a language stays reachable with --locale "".
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/json.h"
#include "support/files.h"
#include "support/layout_dump.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using foundation::Json;

class DeviceLocale : public ::testing::Test {
 protected:
  // The check-in widget's texts (title, date) drawn with LANG set to `lang` and the given
  // --locale arguments.
  testsupport::ProcessResult renderCheckin(const std::string& lang,
                                           const std::vector<std::string>& locale) {
    std::vector<std::string> args = {"/usr/bin/env",
                                     "LANG=" + lang,
                                     SIMDEVICE_PATH,
                                     "--container",
                                     dir_ / "device",
                                     "--now",
                                     "2026-12-17T09:00:00+01:00",
                                     "--tz",
                                     "Europe/Madrid"};
    args.insert(args.end(), locale.begin(), locale.end());
    args.insert(args.end(), {"widget", "render", "Checkin", "--png", dir_ / "checkin.png",
                             "--layout", layout()});
    return testsupport::runProcess(args);
  }
  std::string layout() const { return dir_ / "checkin.json"; }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    const Json dump = Json::parse(testsupport::readFile(layout()));
    for (const Json& t : testsupport::nodesOfKind(dump, "Text")) out.push_back(t["text"]);
    return out;
  }
  testsupport::TempDir dir_;
};

TEST_F(DeviceLocale, ADeviceAlwaysHasALanguage) {
  static const struct {
    const char* lang;
    std::vector<std::string> locale;
    std::vector<std::string> texts;
  } cases[] = {
      {"C.UTF-8", {}, {"¿Cómo te sientes hoy?", "17 de diciembre, 2026"}},
      {"", {}, {"¿Cómo te sientes hoy?", "17 de diciembre, 2026"}},
      {"xx_YY.UTF-8", {}, {"¿Cómo te sientes hoy?", "17 de diciembre, 2026"}},
      {"fr_FR.UTF-8", {}, {"Comment vous sentez-vous aujourd\u2019hui ?", "17 décembre 2026"}},
      {"en_US.UTF-8", {}, {"How are you feeling today?", "December 17, 2026"}},
      {"en_US.UTF-8", {"--locale", "pt_BR"}, {"Como você se sente hoje?", "17 dezembro 2026"}},
      // Without a language: the tables' Spanish, the dates' language-neutral names.
      {"fr_FR.UTF-8", {"--locale", ""}, {"¿Cómo te sientes hoy?", "December 17, 2026"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LANG=") + c.lang + (c.locale.empty() ? "" : " --locale"));
    auto r = renderCheckin(c.lang, c.locale);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(texts(), c.texts);
  }
}

TEST_F(DeviceLocale, AnUnknownLocaleIsRefusedLikeAnUnknownZone) {
  for (const char* locale : {"klingon", "xx_YY", "en_YY"}) {
    SCOPED_TRACE(locale);
    auto r = renderCheckin("C.UTF-8", {"--locale", locale});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find(std::string("--locale: unknown locale: ") + locale), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(layout()));
  }
}

}  // namespace
