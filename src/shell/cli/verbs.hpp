#pragma once

#include <functional>
#include <map>
#include <string>

#include "cps/core/error.hpp"
#include "shell/cli/verb_session.hpp"
#include "ui/core/json.hpp"

namespace shell::cli {

// What a verb did: the JSON document --json prints, and the lines people read.
struct VerbOutcome {
  ui::Json json;
  std::string text;
};

using Verb = std::function<cps::Result<VerbOutcome>(VerbSession&)>;
using VerbTable = std::map<std::string, Verb, std::less<>>;

// Every verb but `demo`, which the program serves itself, by the name the command line
// gives it ("backup", "channels export", …).
const VerbTable& verbTable();

// The verbs of each group, added to the table.
void addRadioVerbs(VerbTable& table);
void addBackupVerbs(VerbTable& table);
void addChannelVerbs(VerbTable& table);
void addRegionVerbs(VerbTable& table);
void addProjectVerbs(VerbTable& table);
void addPictureVerbs(VerbTable& table);
void addFirmwareVerbs(VerbTable& table);

}  // namespace shell::cli
