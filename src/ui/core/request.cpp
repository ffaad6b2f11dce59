/*
 * Turns an argument parser's error into the bridge error `invalid_args`, keeping its text.
 */
#include "ui/core/request.hpp"

namespace ui::detail {

cps::Error invalidArgs(const cps::Error& parserError) {
  return cps::Error::bridge(cps::ErrorCode::InvalidArgs, "请求参数无效：" + parserError.text());
}

}  // namespace ui::detail
