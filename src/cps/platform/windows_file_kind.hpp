#pragma once

// Windows builds only.
namespace cps {

// Whether an open handle (a HANDLE) is a regular file on a disk: not a folder, not a
// link or junction (a reparse point, opened as itself), not a pipe or device.
bool isRegularDiskFile(void* handle);

}  // namespace cps
