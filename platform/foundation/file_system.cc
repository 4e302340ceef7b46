/*
 * Implements FileSystem over POSIX calls. read loops read(2) into a string. replace writes a
 * sibling path + ".new", fsyncs and closes it, then renames it over path. list skips the dot
 * entries, and remove treats a missing file as done. Every failure goes through failure(), so each
 * error carries errno and reads "what path: system text".
 */
#include "foundation/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace foundation {
namespace {

Error failure(const std::string& what, const std::string& path, int err) {
  return posixError(kFileSystemErrorDomain, what + " " + path, err);
}

class PosixFileSystem final : public FileSystem {
 public:
  Result<std::string> read(const std::string& path) const override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return failure("cannot read", path, errno);
    std::string bytes;
    char chunk[65536];
    for (;;) {
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      // A read interrupted by a signal is retried, not reported.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // errno is saved before close, which may overwrite it.
        const int err = errno;
        ::close(fd);
        return failure("cannot read", path, err);
      }
      if (n == 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  Result<void> replace(const std::string& path, std::string_view bytes) override {
    const std::string staged = path + ".new";
    const auto failed = [&](int err) {
      ::unlink(staged.c_str());
      return failure("cannot write", path, err);
    };
    const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return failure("cannot write", path, errno);
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      // A write of 0 bytes makes no progress, so it is reported as EIO rather than retried
      // forever.
      if (n <= 0) {
        const int err = n < 0 ? errno : EIO;
        ::close(fd);
        return failed(err);
      }
      done += static_cast<size_t>(n);
    }
    // The bytes reach the disk before rename points the name at them.
    if (::fsync(fd) != 0) {
      const int err = errno;
      ::close(fd);
      return failed(err);
    }
    // close can report a deferred write error, so its result is checked as well.
    if (::close(fd) != 0) return failed(errno);
    if (::rename(staged.c_str(), path.c_str()) != 0) return failed(errno);
    return {};
  }

  Result<std::vector<std::string>> list(const std::string& folder) const override {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return failure("cannot list", folder, errno);
    std::vector<std::string> names;
    // readdir returns null both at the end and on error; neither case fails the call.
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
  }

  Result<void> remove(const std::string& path) override {
    // ENOENT counts as success, so removing a file twice is no error.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      return failure("cannot remove", path, errno);
    }
    return {};
  }
};

}  // namespace

FileSystem& FileSystem::real() {
  static PosixFileSystem posix;
  return posix;
}

std::string fileVersion(const std::string& path) {
  struct stat st {};
  // Any stat failure, not only a missing file, gives "absent".
  if (::stat(path.c_str(), &st) != 0) return "absent";
  // The nanoseconds catch rewrites within one second, and the file replace renames into place has
  // a different inode from the one it replaces.
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

}  // namespace foundation
