#pragma once

// The standard streams carry UTF-8 with '\n' line ends, as on Linux: on Windows the
// console shows UTF-8 while this lives, and the streams translate no line ends.
class ConsoleText {
 public:
  ConsoleText();
  ~ConsoleText();
  ConsoleText(const ConsoleText&) = delete;
  ConsoleText& operator=(const ConsoleText&) = delete;

 private:
  unsigned savedOutputPage_ = 0;  // the console's code page before, on Windows
};
