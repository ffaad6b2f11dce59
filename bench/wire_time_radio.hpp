// The simulated radio on a pseudo-terminal at emulated 38400-baud wire time, with a
// session over the real serial transport: what the region benchmarks read from.
#pragma once

#include <memory>
#include <string>

#include "cps/link/serial_link.hpp"
#include "cps/session/radio.hpp"
#include "pty_server.hpp"

struct WireTimeRadio {
  std::unique_ptr<radiosim::PtyServer> server;
  cps::OpenedSerial serial;
  std::shared_ptr<cps::Radio> radio;

  // Seconds one block read takes on the wire: (16 + 8) request bytes and
  // (12 + length + 8) reply bytes, 10 bits a byte.
  static double blockSeconds(std::size_t length) {
    return (16.0 + 8.0 + 12.0 + static_cast<double>(length) + 8.0) * 10.0 / 38400.0;
  }

  static cps::Result<WireTimeRadio> open() {
    radiosim::Options options;
    options.wireTime = true;
    auto server = radiosim::PtyServer::open(std::make_shared<radiosim::SimRadio>(options));
    if (!server) return cps::fail(server.error());
    auto serial = cps::OpenSerial((*server)->slavePath());
    if (!serial) return cps::fail(serial.error());
    auto radio = cps::Radio::OpenRadio(serial->link);
    if (!radio) return cps::fail(radio.error());
    return WireTimeRadio{std::move(*server), std::move(*serial), *radio};
  }
};
