#include "cps/platform/files.hpp"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cps/core/format.hpp"
#include "cps/core/system_error.hpp"
#include "cps/platform/file_replace.hpp"

namespace cps {
namespace {

// Owns an open file descriptor; closes it on destruction unless closed before.
class FileDescriptor {
 public:
  FileDescriptor(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)), name_(std::move(other.name_)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }

  int get() const { return fd_; }
  const std::string& name() const { return name_; }

  Result<void> close() {
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return fail(systemCallFailed("close", name_, errno));
    return {};
  }

 private:
  int fd_;
  std::string name_;
};

Result<void> writeAll(const FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(file.get(), bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemCallFailed("write", file.name(), errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

Result<Bytes> readAtMost(const FileDescriptor& file, std::size_t sizeHint, std::size_t cap) {
  Bytes data(std::min(sizeHint, cap));
  std::size_t got = 0;
  while (got < cap) {
    if (got == data.size()) data.resize(std::min(cap, std::max<std::size_t>(2 * data.size(), 64 * 1024)));
    ssize_t n = ::read(file.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemCallFailed("read", file.name(), errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

Result<void> writeAndFlush(FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  auto written = writeAll(file, bytes);
  if (written && ::fsync(file.get()) != 0) written = fail(systemCallFailed("sync", file.name(), errno));
  return writtenAndClosed(std::move(written), file.close());
}

// The permission bits the process creates files with.
mode_t creationMask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("Umask:")) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

// What may stand at a target that is about to be replaced, and the permission the new
// file gets: an existing file keeps any access it did not grant before.
Result<mode_t> replacementMode(const std::string& path, mode_t permission) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return permission;
    return fail(systemCallFailed("lstat", path, errno));
  }
  if (S_ISLNK(info.st_mode)) return permission;  // the link itself is replaced, never followed
  if (!S_ISREG(info.st_mode)) return fail(Error::plain("保存目标不是普通文件"));
  return static_cast<mode_t>(permission & info.st_mode & 07777);
}

}  // namespace

Result<void> replaceWhole(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission,
                          const SaveWords& words) {
  auto mode = replacementMode(path, static_cast<mode_t>(permission));
  if (!mode) return fail(errorf("%s %s：%w", words.place, path, mode.error()));
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (directory.empty()) directory = ".";
  std::string temporary = (directory / words.temporaryPrefix).string() + "XXXXXX";
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(errorf("%s：%w", words.create, systemCallFailed("open", temporary, errno)));
  TemporaryName cleanup(temporary);
  FileDescriptor file(fd, temporary);
  if (::fchmod(fd, *mode & ~creationMask()) != 0) {
    return fail(errorf("%s：%w", words.create, systemCallFailed("chmod", temporary, errno)));
  }
  if (auto stored = writeAndFlush(file, bytes); !stored) return fail(errorf("%s：%w", words.store, stored.error()));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(errorf("%s %s：%w", words.place, path, systemCallFailed("rename", temporary + " " + path, errno)));
  }
  cleanup.release();
  return {};
}

Result<Bytes> readFileLimited(const std::string& path, std::size_t limit) {
  // Opened first and checked after, so that what is checked is what is read: no link
  // is followed, and a pipe or device cannot hang the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  // A link (ELOOP) or a socket (ENXIO) cannot be opened this way at all.
  if (fd < 0 && (errno == ELOOP || errno == ENXIO)) return fail(Error::plain("所选路径不是普通文件"));
  if (fd < 0) return fail(errorf("读取文件信息：%w", systemCallFailed("open", path, errno)));
  FileDescriptor file(fd, path);
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fail(errorf("读取文件信息：%w", systemCallFailed("fstat", path, errno)));
  if (!S_ISREG(info.st_mode)) return fail(Error::plain("所选路径不是普通文件"));
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return fail(errorf("文件为 %d B，超过本功能 %d B 上限", size, limit));

  auto data = readAtMost(file, static_cast<std::size_t>(size) + 1, limit + 1);
  if (!data) return fail(errorf("读取文件：%w", data.error()));
  if (data->size() > limit) return fail(errorf("文件超过 %d B 上限", limit));
  return data;
}

}  // namespace cps
