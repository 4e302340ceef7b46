// The file system as the device's processes touch it, behind one seam in the spirit of
// leveldb's Env: read a file, replace one as a whole (the new bytes written aside, synced, then
// renamed over it, so that a reader sees the old file or the new one, never part of either),
// list a folder, remove a file. FileSystem::real() is the one production instance; tests wrap
// it (FileSystemWrapper) and break just the call they want to, where a failed write would
// otherwise need a full disk. Thread-safe: every call stands alone.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"

namespace foundation {

// Its errors are the system's, coded by errno.
inline constexpr const char* kFileSystemErrorDomain = kPosixErrorDomain;

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The whole file.
  virtual Result<std::string> read(const std::string& path) const = 0;
  // `bytes` become the file at `path`, all at once; on failure the file there before stays.
  virtual Result<void> replace(const std::string& path, std::string_view bytes) = 0;
  // The names in a folder (no "." or ".."), in no particular order.
  virtual Result<std::vector<std::string>> list(const std::string& folder) const = 0;
  // Removes a file; one that is not there is no error.
  virtual Result<void> remove(const std::string& path) = 0;

  // The machine's own file system.
  static FileSystem& real();
};

// What changes when a file is rewritten or replaced (its inode, size and modification time), as
// text to compare; "absent" for a file that is not there. A running process that read a file
// at start compares it to learn that the file on disk is no longer the one it holds.
std::string fileVersion(const std::string& path);

// Forwards every call to `target`: a test overrides just the call it breaks.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(target) {}
  Result<std::string> read(const std::string& path) const override { return target_.read(path); }
  Result<void> replace(const std::string& path, std::string_view bytes) override {
    return target_.replace(path, bytes);
  }
  Result<std::vector<std::string>> list(const std::string& folder) const override {
    return target_.list(folder);
  }
  Result<void> remove(const std::string& path) override { return target_.remove(path); }

 private:
  FileSystem& target_;
};

}  // namespace foundation
