// The device's disk filling up under the store. On a small size-limited file system (a tmpfs in
// a mount namespace of its own, where the machine allows one) or else, with a per-file size
// limit on the processes (RLIMIT_FSIZE with SIGXFSZ ignored, so that writes fail with EFBIG as
// they would with ENOSPC). A write that cannot land must be reported and never counted as
// saved; what was saved before stays readable, and the suite works again once there is room.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/files.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace {

using testsupport::readFile;

constexpr const char* kAppGroupSuite = "group.com.calmora.calmorapp.widgets";

// Runs the whole story in one shell, since a tmpfs lives only as long as its namespace. Each
// step leaves NAME.out, NAME.err and NAME.status in the results folder.
constexpr const char* kStory = R"SH(
set -u
mode=$1 S=$2 C=$3 R=$4 suite=$5
db="$C/AppGroup/Library/Preferences/$suite.sqlite"
step() { local name=$1; shift; "$@" >"$R/$name.out" 2>"$R/$name.err"; echo $? >"$R/$name.status"; }
onFullDisk() {
  if [[ $mode == rlimit ]]; then (trap '' XFSZ; ulimit -f 1; exec "$@"); else "$@"; fi
}
fill() { [[ $mode == tmpfs ]] && cat /dev/zero >"$C/filler" 2>/dev/null; }
free() { rm -f "$C/filler"; }
if [[ $mode == tmpfs ]]; then
  mount -t tmpfs -o size=1m tmpfs "$C" || exit 97
fi
echo "$mode" >"$R/mode"
step before "$S" --container "$C" defaults write "$suite" streakImageIndex -int 3
step record "$S" --container "$C" defaults write "$suite" streakData -data-string '{"count":7}'
big=$(head -c 100000 /dev/zero | tr '\0' x)

# Nobody has the suite open when the disk is full: it cannot even be opened.
fill
step write onFullDisk "$S" --container "$C" defaults write "$suite" big -string "$big"
step clear onFullDisk "$S" --container "$C" app call clearAllWidgetData
free

# Another process keeps the suite open (its log and shared memory exist), so the open works
# and the write itself runs out of room.
mkfifo "$R/holder.in"
sqlite3 "$db" <"$R/holder.in" >"$R/holder.out" 2>&1 &
holder=$!
exec 4>"$R/holder.in"
echo "SELECT count(*) FROM defaults;" >&4
for _ in $(seq 200); do [[ -s $R/holder.out ]] && break; sleep 0.05; done
fill
step writeOpen onFullDisk "$S" --container "$C" defaults write "$suite" big -string "$big"
exec 4>&-
wait "$holder"
free

step reloads "$S" --container "$C" reloads
step kept "$S" --container "$C" defaults read "$suite" streakImageIndex
step absent "$S" --container "$C" defaults read "$suite" big
step integrity sqlite3 "$db" "PRAGMA integrity_check"
step again "$S" --container "$C" defaults write "$suite" big -string "$big"
step readBack "$S" --container "$C" defaults read "$suite" big
)SH";

class DiskFullTest : public ::testing::Test {
 protected:
  // Runs the story on a small file system when possible, else under the size limit.
  std::string runStory() {
    std::string script = scratch / "story.sh";
    std::ofstream(script) << kStory;
    std::vector<std::string> args = {"/bin/bash",    script,           "tmpfs",
                                     SIMDEVICE_PATH, container.path(), results.path(),
                                     kAppGroupSuite};
    auto namespaced = args;
    namespaced.insert(namespaced.begin(),
                      {"/usr/bin/unshare", "--mount", "--user", "--map-root-user"});
    testsupport::runProcess(namespaced);
    if (readFile(results / "mode").empty()) {
      args[2] = "rlimit";
      testsupport::runProcess(args);
    }
    std::string mode = readFile(results / "mode");
    RecordProperty("disk", mode);
    return mode;
  }

  std::string out(const std::string& step) { return readFile(results / (step + ".out")); }
  std::string err(const std::string& step) { return readFile(results / (step + ".err")); }
  int status(const std::string& step) {
    std::string text = readFile(results / (step + ".status"));
    return text.empty() ? -1 : std::stoi(text);
  }

  testsupport::TempDir container;
  testsupport::TempDir results;
  testsupport::TempDir scratch;
};

TEST_F(DiskFullTest, AWriteThatCannotLandIsReportedAndWhatWasSavedStays) {
  std::string mode = runStory();
  ASSERT_FALSE(mode.empty()) << "the story did not run";
  SCOPED_TRACE("disk: " + mode);
  ASSERT_EQ(status("before"), 0) << err("before");
  ASSERT_EQ(status("record"), 0) << err("record");

  // A write on the full disk fails loudly: the suite cannot be opened, or, held open by
  // another process, the write itself finds no room and the suite is not saved.
  EXPECT_EQ(status("write"), 1) << out("write");
  EXPECT_NE(err("write").find("simdevice: cannot open the suite"), std::string::npos)
      << err("write");
  EXPECT_EQ(status("writeOpen"), 1) << out("writeOpen");
  EXPECT_EQ(err("writeOpen"), "simdevice: defaults write: the suite could not be saved\n");

  // Clearing on the full disk: the app says it failed and asks for no reload.
  EXPECT_EQ(out("clear").find("Successfully cleared widget data"), std::string::npos)
      << out("clear");
  EXPECT_TRUE(out("clear").find("Error: Failed to synchronize UserDefaults after clearing data.") !=
                  std::string::npos ||
              out("clear").find("Error: Could not access shared UserDefaults to clear data.") !=
                  std::string::npos ||
              status("clear") != 0)
      << out("clear") << err("clear");
  EXPECT_EQ(out("reloads").find("all"), std::string::npos) << out("reloads");

  // With room again: what was saved before is intact, the failed value is not half there, the
  // database is sound, and writing works.
  EXPECT_EQ(status("kept"), 0) << err("kept");
  EXPECT_EQ(out("kept"), "3\n");
  EXPECT_NE(status("absent"), 0) << out("absent").substr(0, 200);
  EXPECT_EQ(out("integrity"), "ok\n") << err("integrity");
  EXPECT_EQ(status("again"), 0) << err("again");
  EXPECT_EQ(out("readBack").size(), 100001u);
}

}  // namespace
