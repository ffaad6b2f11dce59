#include "cps/core/system_error.hpp"

#include <array>
#include <cerrno>
#include <utility>

#include "cps/core/format.hpp"
#include "cps/core/system_words.hpp"

namespace cps {
namespace {

constexpr std::array<std::pair<int, const char*>, 15> kSentences{{
    {ENOENT, "找不到该文件或设备"},
    {EACCES, "没有访问权限"},
    {EPERM, "操作不被允许"},
    {EBUSY, "设备正被其他程序占用"},
    {ENOTTY, "该设备不是串口"},
    {EIO, "设备读写出错，数据线可能松动或已拔出"},
    {ENXIO, "设备不存在或已拔出"},
    {ENODEV, "设备不存在或已拔出"},
    {ETIMEDOUT, "等待超时"},
    {EAGAIN, "设备暂时不可用，请稍后重试"},
    {ENOSPC, "磁盘空间不足"},
    {EROFS, "文件系统只读"},
    {EISDIR, "这是一个文件夹，不是文件"},
    {ENOTDIR, "路径中有一段不是文件夹"},
    {EEXIST, "文件已存在"},
}};

}  // namespace

std::string systemErrorText(int errnum) {
  for (const auto& [code, sentence] : kSentences) {
    if (code == errnum) return formatMessage("%s（%s）", sentence, errnoDescription(errnum));
  }
  return errnoDescription(errnum);
}

Error systemError(int errnum) { return Error::plain(systemErrorText(errnum)); }

Error systemCallFailed(std::string_view operation, std::string_view subject, int errnum) {
  return Error::plain(formatMessage("%s %s: %s", operation, subject, systemErrorText(errnum)));
}

}  // namespace cps
