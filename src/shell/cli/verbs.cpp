/*
 * Builds the verb table once, on first use, from the groups' add functions; later calls share it.
 */
#include "shell/cli/verbs.hpp"

namespace shell::cli {

const VerbTable& verbTable() {
  static const VerbTable table = [] {
    VerbTable verbs;
    addRadioVerbs(verbs);
    addBackupVerbs(verbs);
    addChannelVerbs(verbs);
    addRegionVerbs(verbs);
    addProjectVerbs(verbs);
    addPictureVerbs(verbs);
    addFirmwareVerbs(verbs);
    return verbs;
  }();
  return table;
}

}  // namespace shell::cli
