#include "cps/platform/files.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cps/core/format.hpp"

namespace cps {
namespace {

// "op name: reason", for a failed system call.
Error systemError(std::string_view operation, std::string_view name, int code) {
  return Error::plain(formatMessage("%s %s: %s", operation, name, std::generic_category().message(code)));
}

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
    if (rc != 0) return fail(systemError("close", name_, errno));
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
      return fail(systemError("write", file.name(), errno));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

// Opens `path` for writing with exactly `permission`: a new file is created with it,
// an existing one gets it before it is truncated.
Result<FileDescriptor> openForReplacing(const std::string& path, std::uint32_t permission) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(permission));
  if (fd >= 0) return FileDescriptor(fd, path);
  if (errno != EEXIST) return fail(systemError("open", path, errno));
  fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return fail(systemError("open", path, errno));
  FileDescriptor file(fd, path);
  if (::fchmod(fd, static_cast<mode_t>(permission)) != 0) return fail(systemError("chmod", path, errno));
  if (::ftruncate(fd, 0) != 0) return fail(systemError("truncate", path, errno));
  return file;
}

Result<void> replaceFile(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission) {
  auto file = openForReplacing(path, permission);
  if (!file) return fail(file.error());
  if (auto written = writeAll(*file, bytes); !written) return written;
  return file->close();
}

Result<Bytes> readAtMost(const FileDescriptor& file, std::size_t sizeHint, std::size_t cap) {
  Bytes data(std::min(sizeHint, cap));
  std::size_t got = 0;
  while (got < cap) {
    if (got == data.size()) data.resize(std::min(cap, std::max<std::size_t>(2 * data.size(), 64 * 1024)));
    ssize_t n = ::read(file.get(), data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(systemError("read", file.name(), errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  data.resize(got);
  return data;
}

// Removes a temporary file on destruction unless it was renamed away.
class TemporaryName {
 public:
  explicit TemporaryName(std::string name) : name_(std::move(name)) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!released_) ::unlink(name_.c_str());
  }
  void release() { released_ = true; }

 private:
  std::string name_;
  bool released_ = false;
};

Result<void> writeAndFlush(FileDescriptor& file, std::span<const std::uint8_t> bytes) {
  auto written = writeAll(file, bytes);
  if (written && ::fsync(file.get()) != 0) written = fail(systemError("sync", file.name(), errno));
  auto closed = file.close();
  if (!written && !closed) return fail(Error::join(written.error(), closed.error()));
  return written ? closed : written;
}

}  // namespace

Result<Bytes> readFileLimited(const std::string& path, std::size_t limit) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return fail(errorf("读取文件信息：%w", systemError("lstat", path, errno)));
  if (!S_ISREG(info.st_mode)) return fail(Error::plain("所选路径不是普通文件"));
  auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > limit) return fail(errorf("文件为 %d B，超过本功能 %d B 上限", size, limit));

  // Non-blocking, so that a pipe put in the file's place cannot hang the read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(errorf("打开文件：%w", systemError("open", path, errno)));
  FileDescriptor file(fd, path);
  auto data = readAtMost(file, static_cast<std::size_t>(size) + 1, limit + 1);
  if (!data) return fail(errorf("读取文件：%w", data.error()));
  if (data->size() > limit) return fail(errorf("文件超过 %d B 上限", limit));
  return data;
}

Result<void> writeOutputFile(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t permission) {
  if (path.empty()) return fail(Error::plain("保存路径为空"));
  if (auto written = replaceFile(path, bytes, permission); !written) {
    return fail(errorf("写入 %s：%w", path, written.error()));
  }
  return {};
}

Result<void> writePrivateFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeOutputFile(path, bytes, 0600);
}

Result<void> writeResourceFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  return writeOutputFile(path, bytes, 0644);
}

Result<void> saveBackupFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::path directory = std::filesystem::path(path).parent_path();
  if (directory.empty()) directory = ".";
  std::string temporary = (directory / ".talvex-backup-XXXXXX").string();
  int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return fail(errorf("创建备份临时文件：%w", systemError("open", temporary, errno)));
  TemporaryName cleanup(temporary);
  FileDescriptor file(fd, temporary);

  if (auto stored = writeAndFlush(file, bytes); !stored) return fail(errorf("保存备份数据：%w", stored.error()));
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    return fail(errorf("保存备份 %s：%w", path, systemError("rename", temporary + " " + path, errno)));
  }
  cleanup.release();
  return {};
}

}  // namespace cps
