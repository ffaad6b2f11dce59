#include "sim_credentials.hpp"

#include <algorithm>

#include "cps/session/password.hpp"

namespace radiosim {

// The key format is the secret the program shares with the firmware, so this is the one
// place where the simulator uses the program's own code: a password given as text must
// yield the very key the program derives. The challenge response is checked with the
// simulator's own cipher call (sim_challenge_*.cpp), not the program's.
cps::Result<ProgrammingKey> programmingKeyFor(std::string_view password) {
  CPS_ASSIGN_OR_RETURN(auto&& normalized, cps::NormalizePassword(password));
  ProgrammingKey key;
  if ((normalized)->empty()) {
    key.fill(0xFF);
    return key;
  }
  CPS_ASSIGN_OR_RETURN(auto&& derived, cps::DerivePasswordKey(*normalized));
  std::ranges::copy(*derived, key.begin());
  return key;
}

}  // namespace radiosim
