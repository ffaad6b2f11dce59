#include "console.hpp"

// Linux terminals take the program's bytes as they are.
ConsoleText::ConsoleText() = default;
ConsoleText::~ConsoleText() = default;
