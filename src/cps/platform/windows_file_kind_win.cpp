/*
 * Judges an open handle by its device type and then its attributes; a failed query counts as not
 * regular.
 */
#include "cps/platform/windows_file_kind.hpp"

#include <windows.h>

namespace cps {

bool isRegularDiskFile(void* handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

}  // namespace cps
