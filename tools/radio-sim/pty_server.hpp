#pragma once

#include <memory>
#include <string>
#include <thread>

#include "cps/core/error.hpp"
#include "sim_radio.hpp"

namespace radiosim {

class PtyPort;

// Serves a simulated radio (or boot loader) on the master side of a new pseudo-terminal; the program opens the
// slave path like a serial port. When the radio's link dies, or the server is
// destroyed, the master is closed so that the program sees the port go away.
class PtyServer {
 public:
  static cps::Result<std::unique_ptr<PtyServer>> open(std::shared_ptr<Peer> radio);
  ~PtyServer();
  PtyServer(const PtyServer&) = delete;
  PtyServer& operator=(const PtyServer&) = delete;

  const std::string& slavePath() const { return slavePath_; }
  // False once the master is closed.
  bool serving() const;

 private:
  PtyServer(std::shared_ptr<Peer> radio, std::shared_ptr<PtyPort> port, std::string slavePath);

  std::shared_ptr<Peer> radio_;
  std::shared_ptr<PtyPort> port_;
  std::string slavePath_;
  std::thread thread_;
};

}  // namespace radiosim
