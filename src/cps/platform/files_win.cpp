/*
 * Saves a whole file by way of a temporary neighbour that is moved over the target, and reads a
 * whole file up to a byte limit. A save checks the target, creates the temporary file in the same
 * folder, writes, flushes and closes it, and moves it last, so a failure before the move leaves
 * the target's old contents in place. A read opens the path once and does the kind check, the size
 * check and the reading on that one handle. Both hand the handle to a FileHandle, which closes it
 * on early returns.
 */
#include "cps/platform/files.hpp"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "cps/core/digest.hpp"
#include "cps/core/format.hpp"
#include "cps/core/windows_text.hpp"
#include "cps/platform/file_replace.hpp"
#include "cps/platform/windows_file_kind.hpp"

// A file takes the access of its folder on Windows; the POSIX permission of a save has
// no counterpart there and is not applied.
namespace cps {
namespace {

// Owns an open file handle; closes it on destruction unless closed before.
class FileHandle {
 public:
  FileHandle(HANDLE handle, std::string name) : handle_(handle), name_(std::move(name)) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  HANDLE get() const { return handle_; }
  const std::string& name() const { return name_; }

  Result<void> close() {
    // The member is cleared before the outcome is known, so the destructor does not close the
    // handle a second time, even when this close fails.
    const BOOL closed = ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE));
    if (!closed) return fail(windowsCallFailed("CloseHandle", name_, ::GetLastError()));
    return {};
  }

 private:
  HANDLE handle_;
  std::string name_;
};

constexpr DWORD kChunk = 64 * 1024;

// Reads until ReadFile reports 0 bytes or `cap` is reached. With a hint of 100001 for a file of
// 100000 bytes, reads of 65536 and 34464 leave one free byte, and the next read sees the end
// without the buffer having to grow.
Result<Bytes> readAtMost(const FileHandle& file, std::size_t sizeHint, std::size_t cap) {
  Bytes data(std::min(sizeHint, cap));
  std::size_t got = 0;
  while (got < cap) {
    // A full buffer must grow first: a request for 0 bytes would return n = 0 and pass for the end
    // of the file. The floor of kChunk matters for an empty buffer, where doubling gives 0.
    if (got == data.size()) data.resize(std::min(cap, std::max<std::size_t>(2 * data.size(), kChunk)));
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(data.size() - got, kChunk));
    DWORD n = 0;
    if (!::ReadFile(file.get(), data.data() + got, want, &n, nullptr)) {
      return fail(windowsCallFailed("ReadFile", file.name(), ::GetLastError()));
    }
    if (n == 0) break;
    got += n;
  }
  data.resize(got);
  return data;
}

Result<void> writeAll(const FileHandle& file, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), kChunk));
    DWORD n = 0;
    if (!::WriteFile(file.get(), bytes.data(), want, &n, nullptr)) {
      return fail(windowsCallFailed("WriteFile", file.name(), ::GetLastError()));
    }
    // A write may take fewer bytes than asked, so the loop goes on from the first byte not yet
    // taken.
    bytes = bytes.subspan(n);
  }
  return {};
}

// Flushes only after a complete write but closes in either case. The handle has to be closed
// before the move in replaceWhole, because it was opened without sharing and would block the
// rename.
Result<void> writeAndFlush(FileHandle& file, std::span<const std::uint8_t> bytes) {
  auto written = writeAll(file, bytes);
  if (written && !::FlushFileBuffers(file.get())) {
    written = fail(windowsCallFailed("FlushFileBuffers", file.name(), ::GetLastError()));
  }
  return writtenAndClosed(std::move(written), file.close());
}

// What may stand at a target that is about to be replaced: nothing, a file or a link
// (which is replaced itself, never followed).
Result<void> checkReplaceable(const std::wstring& target, const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    // Only a missing file is fine here; a missing folder gives a different error and is reported.
    if (error == ERROR_FILE_NOT_FOUND) return {};
    return fail(windowsCallFailed("GetFileAttributes", path, error));
  }
  // Tested before the directory bit, since a link to a folder or a junction carries both bits and
  // would otherwise be refused as a folder.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return {};
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return fail(Error::plain("保存目标不是普通文件"));
  return {};
}

}  // namespace

Result<void> replaceWhole(const std::string& path, std::span<const std::uint8_t> bytes, std::uint32_t,
                          const SaveWords& words) {
  const std::wstring target = widen(path);
  if (auto replaceable = checkReplaceable(target, path); !replaceable) {
    return fail(errorf("%s %s：%w", words.place, path, replaceable.error()));
  }
  std::filesystem::path directory = std::filesystem::path(target).parent_path();
  if (directory.empty()) directory = ".";
  // The temporary file sits beside the target because the move below does not allow copying, and
  // so cannot cross to another volume.
  const std::wstring temporary = (directory / widen(std::string(words.temporaryPrefix) + randomToken())).native();
  const std::string temporaryName = narrow(temporary);
  // CREATE_NEW fails when the name is already taken, so no existing file is overwritten.
  HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(errorf("%s：%w", words.create, windowsCallFailed("CreateFile", temporaryName, ::GetLastError())));
  }
  // Declared before `file` and so destroyed after it: on an early return the unshared handle is
  // closed by the time this cleanup runs.
  TemporaryName cleanup(temporary);
  FileHandle file(handle, temporaryName);
  if (auto stored = writeAndFlush(file, bytes); !stored) return fail(errorf("%s：%w", words.store, stored.error()));
  if (!::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved at once, because building the message strings could change the thread's last error.
    const DWORD error = ::GetLastError();
    return fail(errorf("%s %s：%w", words.place, path, windowsCallFailed("MoveFileEx", temporaryName + " " + path, error)));
  }
  // After the move the temporary name is gone and the data belongs to the target, so there is
  // nothing left to clean up.
  cleanup.release();
  return {};
}

Result<Bytes> readFileLimited(const std::string& path, std::size_t limit) {
  // Opened first and checked after, so that what is checked is what is read: a link is
  // opened as itself, and a folder opens (and is refused) rather than failing oddly.
  HANDLE handle = ::CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return fail(errorf("读取文件信息：%w", windowsCallFailed("CreateFile", path, ::GetLastError())));
  }
  FileHandle file(handle, path);
  if (!isRegularDiskFile(handle)) return fail(Error::plain("所选路径不是普通文件"));
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle, &size)) {
    return fail(errorf("读取文件信息：%w", windowsCallFailed("GetFileSizeEx", path, ::GetLastError())));
  }
  const auto bytes = static_cast<std::uint64_t>(size.QuadPart);
  if (bytes > limit) return fail(errorf("文件为 %d B，超过本功能 %d B 上限", bytes, limit));

  // The extra byte in the hint lets the end show without growing the buffer; the one in the cap
  // reveals a file that grew after the size check, as others may still write to it. With a limit
  // of 100, up to 101 bytes are read, and 101 is refused below.
  auto data = readAtMost(file, static_cast<std::size_t>(bytes) + 1, limit + 1);
  if (!data) return fail(errorf("读取文件：%w", data.error()));
  if (data->size() > limit) return fail(errorf("文件超过 %d B 上限", limit));
  return data;
}

}  // namespace cps
