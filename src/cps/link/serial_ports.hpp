#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cps/core/error.hpp"
#include "cps/link/serial_port.hpp"

namespace cps {

inline constexpr std::string_view kRadioVendorId = "36b7";
inline constexpr std::string_view kRadioProductId = "0001";

// What the system reports about one port. USB ids in any letter case; empty when the
// port has no USB identity.
struct PortIdentity {
  std::string path;
  std::string vid;
  std::string pid;
  std::string serial;
  std::string manufacturer;
  std::string product;
};

// The port's record: ids in lower case, `Kind` and `NormalRadio` derived from them.
SerialPort describePort(const PortIdentity& identity);

// Keeps the first port of each path and sorts by path in byte order.
std::vector<SerialPort> finishPortList(std::vector<SerialPort> ports);

// Port names are absolute device paths. Surrounding white space is trimmed and symbolic
// links are resolved, so /dev/serial/by-id/… names the same port as its /dev/ttyACM0. A
// path where something exists must be a character device; a path where nothing exists
// passes unchanged, so that opening it reports the missing device as such.
Result<std::string> normalizeCOMPort(std::string_view name);

bool isCharacterDevice(const std::string& path);

// The present ports, so that tests can make ports appear, vanish or change identity.
class PortEnumerator {
 public:
  virtual ~PortEnumerator() = default;
  // Sorted by path and without duplicates; empty when the system cannot be asked.
  virtual std::vector<SerialPort> list() = 0;
};

// The system's enumerator (udev on Linux).
std::shared_ptr<PortEnumerator> systemPortEnumerator();

// `base`'s ports and the `extra` ones the system does not list (the demonstration's
// simulated radio on a pseudo-terminal).
std::shared_ptr<PortEnumerator> withExtraPorts(std::shared_ptr<PortEnumerator> base, std::vector<SerialPort> extra);

// The system enumerator's list; never fails.
std::vector<SerialPort> ListSerialPorts();

}  // namespace cps
