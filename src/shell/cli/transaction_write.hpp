#pragma once

#include "shell/cli/verbs.hpp"

namespace shell::cli {

// Confirms and writes a region transaction preview as the page does; a preview that
// changes nothing writes nothing. `preview` is kept in the outcome.
cps::Result<VerbOutcome> writePreviewedTransaction(VerbSession& session, ui::Json preview);

}  // namespace shell::cli
