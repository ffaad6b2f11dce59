/*
 * Gives commands their input and output files by one of two routes. A FileHost among the
 * dependencies takes precedence; without one, the window shows a dialog and the file is read or
 * written by path. Both routes return the same result types, so a command need not know which was
 * taken. Failures of the host route are also written to the journal.
 */
#include "ui/core/files.hpp"

#include <filesystem>

#include "cps/platform/files.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {

std::string shownFilePath(std::string_view path) {
  for (std::string_view scheme : {"upload:", "download:"}) {
    // At most one scheme is removed: "upload:a.json" gives "a.json", but "upload:download:a" gives
    // "download:a".
    if (path.starts_with(scheme)) return std::string(path.substr(scheme.size()));
  }
  return std::string(path);
}

std::string chosenFileName(std::string_view path) {
  // Through UTF-8 as such: a path made of plain chars is read in Windows's ANSI code page.
  const std::string shown = shownFilePath(path);
  // The scheme has to be gone before the path is split. "upload:dir/a.json" gives "a.json", and a
  // path that ends in a separator gives an empty name.
  const std::u8string name = std::filesystem::path(std::u8string(shown.begin(), shown.end())).filename().u8string();
  return std::string(name.begin(), name.end());
}

cps::Result<void> requireConfirmation(std::string_view given, std::string_view expected) {
  if (given == expected) return {};
  return cps::fail(cps::Error::bridge("ConfirmationRequired", cps::ErrorCode::ConfirmationRequired,
                                      cps::formatMessage("请输入确认文本“%s”后再继续", expected)));
}

namespace {
// The browser's page may be gone when its file exchange fails (a closed tab): the
// journal keeps the failure for the page that comes next. Cancels are no failure.
template <class T>
cps::Result<T> journaled(App& app, const std::string& title, cps::Result<T> result) {
  if (!result && !result.error().is(cps::ErrorKind::Cancelled) && !result.error().is(cps::ErrorKind::DialogCancelled)) {
    app.logEvent("error", cps::formatMessage("%s：%v", title, result.error()));
  }
  return result;
}
}  // namespace

cps::Result<FileHost::ReadResult> App::inputFile(const cps::Context& ctx, const OpenFileUse& use) {
  if (auto files = dependencies().files) {
    return journaled(*this, use.title, files->ReadFile(ctx, use.title, use.filter, use.limit));
  }
  CPS_ASSIGN_OR_RETURN(auto&& shell, window());
  auto path = (shell)->openFileDialog(ctx, use.title, use.filter);
  // A cancelled or failed dialog ends here, before any file is touched.
  if (!path) return cps::fail(path.error());
  CPS_ASSIGN_OR_RETURN(auto&& bytes, cps::readFileLimited(*path, use.limit));
  return FileHost::ReadResult{std::move(*path), std::move(bytes)};
}

// `write` is used only on the window route and `mandatoryBackup` only on the host route. Nothing
// is written until the caller invokes the returned write function.
cps::Result<FileHost::SaveResult> App::outputFile(const cps::Context& ctx, const SaveFileUse& use,
                                                  const std::string& defaultName, FileWriter write,
                                                  bool mandatoryBackup) {
  if (auto files = dependencies().files) {
    auto target = journaled(*this, use.title, files->SaveFile(ctx, use.title, defaultName, use.filter, mandatoryBackup));
    if (!target) return target;
    // Delivery can fail long after the dialog succeeded, so the write function is wrapped to
    // journal that too. The wrapper holds `this`, so the result must not outlive the App.
    target->write = [this, title = use.title, deliver = std::move(target->write)](std::span<const std::uint8_t> bytes) {
      return journaled(*this, title, deliver(bytes));
    };
    return target;
  }
  CPS_ASSIGN_OR_RETURN(auto&& shell, window());
  auto path = (shell)->saveFileDialog(ctx, use.title, defaultName, use.filter);
  if (!path) return cps::fail(path.error());
  // Copies the path, because the return below moves the original into the result.
  FileHost::WriteFunction bound = [write = std::move(write), path = *path](std::span<const std::uint8_t> bytes) {
    return write(path, bytes);
  };
  return FileHost::SaveResult{std::move(*path), std::move(bound)};
}

}  // namespace ui
