/*
 * Wraps bytes in a shared, read-only buffer and cuts slices that keep the whole buffer alive.
 */
#include "cps/maintenance/backup.hpp"

namespace cps {

BackupBytes::BackupBytes(Bytes bytes) : owner_(std::make_shared<const Bytes>(std::move(bytes))), view_(*owner_) {}

BackupBytes BackupBytes::slice(std::size_t offset, std::size_t length) const {
  BackupBytes part;
  part.owner_ = owner_;
  part.view_ = view_.subspan(offset, length);
  return part;
}

}  // namespace cps
