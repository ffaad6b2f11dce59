#pragma once

#include <string>

#include "ui/core/json.hpp"

namespace shell::cli {

// The texts a write is confirmed with, as the page words them.

// A region transaction preview (previewRegionTransaction, or a CSV import's
// `transaction`): the regions and their changed bytes and blocks.
std::string transactionPreviewText(const ui::Json& preview);
bool transactionChangesNothing(const ui::Json& preview);

// A restore: the backup, and per region what it would change on the radio (compareBackup).
std::string restorePreviewText(const ui::Json& backup, const ui::Json& comparison);

// The region transaction confirmations that repeat what the preview handed out.
ui::Json transactionConfirmations(const ui::Json& preview);

}  // namespace shell::cli
