#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cps {

// An enumerated serial port, also the connection's port record.
struct SerialPort {
  std::string Path;
  std::string Device;
  std::string Kind;
  std::string VID;
  std::string PID;
  std::string Serial;
  std::string Manufacturer;
  std::string Product;
  bool NormalRadio = false;

  bool operator==(const SerialPort&) const = default;
};

inline void to_json(nlohmann::ordered_json& j, const SerialPort& p) {
  j = {{"path", p.Path},       {"device", p.Device}, {"kind", p.Kind},
       {"vid", p.VID},         {"pid", p.PID},       {"serial", p.Serial},
       {"manufacturer", p.Manufacturer}, {"product", p.Product}, {"normalRadio", p.NormalRadio}};
}

}  // namespace cps
