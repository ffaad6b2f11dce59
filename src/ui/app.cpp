#include "ui/app.hpp"

namespace ui {
App::App(std::string v) : version(std::move(v)) {}
}  // namespace ui
