#pragma once

#include "ui/core/app.hpp"
#include "ui/core/shell.hpp"

namespace ui {

// Every bridge command for `app`: the application's own, then each area's table.
CommandTable Bindings(App& app);

}  // namespace ui
