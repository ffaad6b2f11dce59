#pragma once

#include <memory>

#include "cps/core/error.hpp"
#include "pty_server.hpp"

// A programmed simulated radio on a pseudo-terminal, connected like a radio on a serial port.
cps::Result<std::unique_ptr<radiosim::PtyServer>> startDemoRadio();
