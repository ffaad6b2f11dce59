/*
 * Asks the link's probe; a link without one never counts as disconnected.
 */
#include "cps/link/serial_link.hpp"

namespace cps {

bool serialDisconnected(Link& link) {
  LineStateProbe* probe = link.lineStateProbe();
  return probe != nullptr && probe->disconnected();
}

}  // namespace cps
