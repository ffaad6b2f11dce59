/*
 * A plain value record for one serial port, compared member by member, with a table that pairs
 * each member with a text key for the record-field code.
 */
#pragma once

#include <string>
#include <tuple>

#include "cps/core/record_fields.hpp"

namespace cps {

// An enumerated serial port, also the connection's port record.
struct SerialPort {
  std::string Path;
  // describePort fills this with the same text as Path.
  std::string Device;
  std::string Kind;
  // Lower case and without a prefix when describePort made the record; empty for a port with no
  // USB identity.
  std::string VID;
  std::string PID;
  std::string Serial;
  std::string Manufacturer;
  std::string Product;
  bool NormalRadio = false;

  bool operator==(const SerialPort&) const = default;

  static constexpr auto fields() {
    return std::tuple{field("path", &SerialPort::Path),
                      field("device", &SerialPort::Device),
                      field("kind", &SerialPort::Kind),
                      field("vid", &SerialPort::VID),
                      field("pid", &SerialPort::PID),
                      field("serial", &SerialPort::Serial),
                      field("manufacturer", &SerialPort::Manufacturer),
                      field("product", &SerialPort::Product),
                      field("normalRadio", &SerialPort::NormalRadio)};
  }
};

}  // namespace cps
