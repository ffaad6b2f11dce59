/*
 * Turns what an enumerator found out about a port into the finished record, and puts port lists
 * into their final form. The platform enumerators pass each identity through describePort and the
 * collected list through finishPortList. ExtraPorts wraps another enumerator and runs the joined
 * list through finishPortList again, so it keeps the same order and uniqueness.
 */
#include "cps/link/serial_ports.hpp"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "cps/core/format.hpp"

namespace cps {
namespace {

std::string lowerCase(std::string text) {
  // Taking the character as unsigned matters: tolower is undefined for negative values other than
  // EOF.
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string upperCase(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string portKind(const std::string& vid, const std::string& pid, bool normalRadio) {
  if (normalRadio) return "应用串口 36B7:0001";
  // A single known id is still shown, with the other side of the colon left empty.
  if (vid.empty() && pid.empty()) return "USB 串口";
  return formatMessage("USB 串口 %s:%s", upperCase(vid), upperCase(pid));
}

class ExtraPorts final : public PortEnumerator {
 public:
  ExtraPorts(std::shared_ptr<PortEnumerator> base, std::vector<SerialPort> extra)
      : base_(std::move(base)), extra_(std::move(extra)) {}

  std::vector<SerialPort> list() override {
    std::vector<SerialPort> ports = base_->list();
    // The extra ports go last, so on an equal path the base enumerator's record wins.
    ports.insert(ports.end(), extra_.begin(), extra_.end());
    return finishPortList(std::move(ports));
  }

 private:
  std::shared_ptr<PortEnumerator> base_;
  std::vector<SerialPort> extra_;
};

}  // namespace

std::shared_ptr<PortEnumerator> withExtraPorts(std::shared_ptr<PortEnumerator> base, std::vector<SerialPort> extra) {
  return std::make_shared<ExtraPorts>(std::move(base), std::move(extra));
}

SerialPort describePort(const PortIdentity& identity) {
  SerialPort port;
  port.Path = identity.path;
  port.Device = identity.path;
  port.VID = lowerCase(identity.vid);
  port.PID = lowerCase(identity.pid);
  port.Serial = identity.serial;
  port.Manufacturer = identity.manufacturer;
  port.Product = identity.product;
  // The constants are lower case, so this comparison must follow the lowering above.
  port.NormalRadio = port.VID == kRadioVendorId && port.PID == kRadioProductId;
  port.Kind = portKind(port.VID, port.PID, port.NormalRadio);
  return port;
}

std::vector<SerialPort> finishPortList(std::vector<SerialPort> ports) {
  std::unordered_set<std::string> seen;
  std::vector<SerialPort> unique;
  for (SerialPort& port : ports) {
    // The set stores its own copy of the path, so moving the port out afterwards leaves the set
    // intact.
    if (seen.insert(port.Path).second) unique.push_back(std::move(port));
  }
  std::ranges::sort(unique, {}, &SerialPort::Path);
  return unique;
}

std::vector<SerialPort> ListSerialPorts() { return systemPortEnumerator()->list(); }

}  // namespace cps
