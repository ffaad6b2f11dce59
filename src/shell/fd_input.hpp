#pragma once

#include <memory>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "shell/line_buffer.hpp"

namespace shell {

// How the platform waits for a file descriptor and reads it, for FdLineReader.
class FdInput {
 public:
  virtual ~FdInput() = default;
  // Waits for input and appends what came to `lines`: true while more may come, false at
  // the end of the input. A wait that ended for the context appends nothing.
  virtual cps::Result<bool> readInto(const cps::Context& ctx, LineBuffer& lines) = 0;
};

std::unique_ptr<FdInput> openFdInput(int fd);

}  // namespace shell
