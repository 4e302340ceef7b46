// The file seam: a replaced file is the new bytes or the old ones, never a part; what cannot be
// read, written, listed or removed says which file and why (errno as the code); a file's version
// changes when it is replaced; a wrapper breaks one call and leaves the others to the real file
// system.
#include "foundation/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using foundation::FileSystem;

TEST(FileSystemTest, AReplacedFileIsTheNewBytesAndAFailedReplaceLeavesTheOld) {
  testsupport::TempDir dir;
  FileSystem& files = FileSystem::real();
  const std::string path = dir / "state.json";
  ASSERT_TRUE(files.replace(path, "one"));
  ASSERT_TRUE(files.replace(path, "two"));
  EXPECT_EQ(files.read(path).value(), "two");

  // Something in the way of the staged copy: the write fails, naming the file.
  std::filesystem::create_directory(path + ".new");
  auto failed = files.replace(path, "three");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, EISDIR);
  EXPECT_NE(failed.error().localizedDescription.find("cannot write " + path),
            std::string::npos);
  EXPECT_EQ(files.read(path).value(), "two");
}

TEST(FileSystemTest, ReadListAndRemoveSayWhatIsMissing) {
  testsupport::TempDir dir;
  FileSystem& files = FileSystem::real();
  auto missing = files.read(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_FALSE(files.list(dir / "none"));
  EXPECT_TRUE(files.remove(dir / "none"));  // already gone

  ASSERT_TRUE(files.replace(dir / "a", "x"));
  ASSERT_TRUE(files.replace(dir / "b", ""));
  auto names = files.list(dir.path()).value();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(files.read(dir / "b").value(), "");
  ASSERT_TRUE(files.remove(dir / "a"));
  EXPECT_EQ(files.list(dir.path()).value(), std::vector<std::string>{"b"});
}

// How a running process learns that a file it read at start was rebuilt or reinstalled: a
// replaced file (a new inode, even at the same size) and a grown one have another version.
TEST(FileSystemTest, AFileVersionChangesWhenTheFileIsReplacedOrGrows) {
  testsupport::TempDir dir;
  FileSystem& files = FileSystem::real();
  const std::string path = dir / "Info.plist";
  EXPECT_EQ(foundation::fileVersion(path), "absent");
  ASSERT_TRUE(files.replace(path, "one"));
  const std::string first = foundation::fileVersion(path);
  EXPECT_NE(first, "absent");
  EXPECT_EQ(foundation::fileVersion(path), first);  // read again, unchanged
  ASSERT_TRUE(files.replace(path, "two"));
  const std::string replaced = foundation::fileVersion(path);
  EXPECT_NE(replaced, first);
  std::ofstream(path, std::ios::app) << "more";
  EXPECT_NE(foundation::fileVersion(path), replaced);
  ASSERT_TRUE(files.remove(path));
  EXPECT_EQ(foundation::fileVersion(path), "absent");
}

// A full disk, for one call only.
class FullDisk final : public foundation::FileSystemWrapper {
 public:
  using FileSystemWrapper::FileSystemWrapper;
  foundation::Result<void> replace(const std::string& path, std::string_view) override {
    return foundation::posixError(foundation::kFileSystemErrorDomain, "cannot write " + path,
                                  ENOSPC);
  }
};

TEST(FileSystemTest, AWrapperBreaksOneCallAndForwardsTheRest) {
  testsupport::TempDir dir;
  ASSERT_TRUE(FileSystem::real().replace(dir / "kept", "before"));
  FullDisk full(FileSystem::real());
  auto failed = full.replace(dir / "kept", "after");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, ENOSPC);
  EXPECT_EQ(full.read(dir / "kept").value(), "before");
}

}  // namespace
