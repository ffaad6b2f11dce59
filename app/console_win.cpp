#include "console.hpp"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>

// The console outlives the program (the user's command prompt): its code page is put back.
ConsoleText::ConsoleText() : savedOutputPage_(::GetConsoleOutputCP()) {
  if (savedOutputPage_ != 0) ::SetConsoleOutputCP(CP_UTF8);
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

ConsoleText::~ConsoleText() {
  std::fflush(stdout);
  std::fflush(stderr);
  if (savedOutputPage_ != 0) ::SetConsoleOutputCP(savedOutputPage_);
}
