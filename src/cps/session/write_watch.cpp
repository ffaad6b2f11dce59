#include "cps/session/write_watch.hpp"

namespace cps {

Error WriteWatch::failure(ErrorCode code, const Error& cause, std::string message) const {
  if (!sent()) return cause;
  return Error::coded(code, std::move(message), true);
}

}  // namespace cps
