#pragma once

#include <string>

#include "cps/core/error.hpp"

namespace shell {

// Opens `url` in the user's web browser (the desktop's URL handler). Returns once the
// handler has been started; its own failure later is logged.
cps::Result<void> openInBrowser(const std::string& url);

}  // namespace shell
