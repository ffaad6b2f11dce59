#pragma once

#include <functional>

// What the command line asks of the user's terminal (on Windows: the console).
namespace shell::cli {

// True when `fd` is the user's terminal.
bool isTerminal(int fd);

// Turns off the echo of what is typed on terminal `fd`; the action returned turns it
// back on. Nothing when `fd` is no terminal.
std::function<void()> turnEchoOff(int fd);

// True when standard error is a terminal that redraws a line in place (a carriage return,
// then "erase to the end of the line"); on Windows a console, which this makes take
// those control sequences.
bool errorOutputRedraws();

}  // namespace shell::cli
