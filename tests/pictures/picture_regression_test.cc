// Picture regression tests: every state of the gallery, light and dark, in es, en, pt and fr,
// on the small phone (where room is tightest), drawn at 1x and compared with its approved
// picture in approved/ (ΔE00 above 2 counts as a differing pixel; at most 0.1% may differ).
//
// On a failure the new picture and a difference picture land beside the approved one
// (NAME.new.png, NAME.diff.png). When a change of pictures is intended, approve the new ones:
//   RECORD_PICTURES=1 ctest --test-dir build -R PictureRegression
// (or bash scripts/record-pictures.sh), look at them, and commit approved/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "foundation/json.h"
#include "gallery/gallery_states.h"
#include "picture_compare.h"
#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using foundation::Json;

constexpr const char* kApprovedDevice = "iphone-se-3";
const pictures::Tolerance kTolerance{.deltaE = 2.0, .differingShare = 0.001};

bool recording() {
  const char* v = std::getenv("RECORD_PICTURES");
  return v && *v && std::string(v) != "0";
}

std::string approvedPath(const std::string& name, const std::string& suffix = ".png") {
  return std::string(APPROVED_PICTURES_DIR) + "/" + name + suffix;
}

// The whole gallery is drawn once (a few extension processes draw every state in turn), then
// each picture is compared; every failing picture is reported.
TEST(PictureRegression, EveryGalleryStateMatchesItsApprovedPicture) {
  testsupport::TempDir dir;
  const std::string out = dir / "gallery";
  auto r =
      testsupport::runProcess({SIMDEVICE_PATH, "--container", dir / "device", "gallery", "--out",
                               out, "--devices", kApprovedDevice, "--scale", "1", "--jobs", "3"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const Json manifest = Json::parse(testsupport::readFile(out + "/gallery.json"));
  size_t compared = 0;
  for (const Json& state : manifest["states"]) {
    for (const Json& p : state["pictures"]) {
      const std::string png = p["png"].get<std::string>();
      const std::string name = fs::path(png).stem().string();
      SCOPED_TRACE(name);
      ++compared;
      const std::string drawn = out + "/" + png;
      fs::remove(approvedPath(name, ".new.png"));
      fs::remove(approvedPath(name, ".diff.png"));
      if (recording()) {
        fs::copy_file(drawn, approvedPath(name), fs::copy_options::overwrite_existing);
        continue;
      }
      auto candidate = pictures::readPng(drawn);
      ASSERT_TRUE(candidate) << "cannot read " << drawn;
      auto approved = pictures::readPng(approvedPath(name));
      if (!approved) {
        fs::copy_file(drawn, approvedPath(name, ".new.png"));
        ADD_FAILURE() << "no approved picture " << approvedPath(name) << "; the new one is "
                      << approvedPath(name, ".new.png")
                      << ". Approve it with RECORD_PICTURES=1 (see this test's header).";
        continue;
      }
      const pictures::Comparison c = pictures::compare(*approved, *candidate, kTolerance);
      if (c.passes(kTolerance)) continue;
      fs::copy_file(drawn, approvedPath(name, ".new.png"));
      if (c.sameSize) pictures::writePng(c.difference, approvedPath(name, ".diff.png"));
      ADD_FAILURE() << name << ": " << c.describe(kTolerance)
                    << "\n  approved: " << approvedPath(name)
                    << "\n  new:      " << approvedPath(name, ".new.png")
                    << "\n  diff:     " << approvedPath(name, ".diff.png")
                    << "\n  If the change is intended, approve it with RECORD_PICTURES=1 (see "
                       "this test's header).";
    }
  }
  // Every state, light and dark, in four languages.
  EXPECT_EQ(compared, simdevice::gallery::states().size() * 8);
}

// An approved picture whose state or variant is gone would never be compared again.
TEST(PictureRegressionSet, EveryApprovedPictureBelongsToAState) {
  std::set<std::string> expected;
  for (const auto& s : simdevice::gallery::states()) {
    for (const auto& v : simdevice::gallery::variants()) {
      if (v.device == kApprovedDevice) expected.insert(simdevice::gallery::pictureName(s, v));
    }
  }
  for (const auto& file : fs::directory_iterator(APPROVED_PICTURES_DIR)) {
    const std::string name = file.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".png") continue;
    if (name.ends_with(".new.png") || name.ends_with(".diff.png")) continue;
    const std::string stem = file.path().stem().string();
    if (expected.count(stem)) continue;
    if (recording()) {
      fs::remove(file.path());
      continue;
    }
    ADD_FAILURE() << "approved picture of no state: " << file.path().string()
                  << " (RECORD_PICTURES=1 removes it)";
  }
}

}  // namespace
