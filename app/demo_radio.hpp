#pragma once

#include <memory>
#include <string>

#include "cps/core/context.hpp"
#include "cps/core/error.hpp"
#include "sim_radio.hpp"
#include "ui/core/app.hpp"

// A programmed simulated radio that the program reaches like a radio on a serial port:
// on Linux served on a pseudo-terminal, on Windows through an in-process link.
class DemoRadio {
 public:
  static cps::Result<std::unique_ptr<DemoRadio>> start();
  virtual ~DemoRadio() = default;

  // The name its port is listed and opened under.
  virtual const std::string& port() const = 0;
  // Lists the port with the system's ports, so that the page offers it, and lets `app`
  // open it.
  virtual void offerTo(ui::App& app) = 0;
};

// The radio with the demonstration image, answering as fast as a real one.
cps::Result<std::shared_ptr<radiosim::SimRadio>> programmedDemoRadio();

// Lists `port` among `app`'s ports as the demonstration radio's.
void listDemoPort(ui::App& app, const std::string& port);

// `demo`: serves the radio to other programs until `ctx` is cancelled; the exit status.
int serveDemoRadio(const cps::Context& ctx);
