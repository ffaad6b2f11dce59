#include "ui/core/files.hpp"

#include <filesystem>

#include "cps/platform/files.hpp"
#include "cps/core/format.hpp"
#include "ui/core/app.hpp"

namespace ui {

std::string shownFilePath(std::string_view path) {
  for (std::string_view scheme : {"upload:", "download:"}) {
    if (path.starts_with(scheme)) return std::string(path.substr(scheme.size()));
  }
  return std::string(path);
}

std::string chosenFileName(std::string_view path) {
  return std::filesystem::path(shownFilePath(path)).filename().string();
}

cps::Result<void> requireConfirmation(std::string_view given, std::string_view expected) {
  if (given == expected) return {};
  return cps::fail(cps::Error::bridge("ConfirmationRequired", "confirmation_required",
                                      cps::formatMessage("请输入确认文本“%s”后再继续", expected)));
}

cps::Result<FileHost::ReadResult> App::inputFile(const cps::Context& ctx, const OpenFileUse& use) {
  if (files) return files->ReadFile(ctx, use.title, use.filter, use.limit);
  auto shell = window();
  if (!shell) return cps::fail(shell.error());
  auto path = (*shell)->openFileDialog(ctx, use.title, use.filter);
  if (!path) return cps::fail(path.error());
  auto bytes = cps::readFileLimited(*path, use.limit);
  if (!bytes) return cps::fail(bytes.error());
  return FileHost::ReadResult{std::move(*path), std::move(*bytes)};
}

cps::Result<FileHost::SaveResult> App::outputFile(const cps::Context& ctx, const SaveFileUse& use,
                                                  const std::string& defaultName, FileWriter write,
                                                  bool mandatoryBackup) {
  if (files) return files->SaveFile(ctx, use.title, defaultName, use.filter, mandatoryBackup);
  auto shell = window();
  if (!shell) return cps::fail(shell.error());
  auto path = (*shell)->saveFileDialog(ctx, use.title, defaultName, use.filter);
  if (!path) return cps::fail(path.error());
  FileHost::WriteFunction bound = [write = std::move(write), path = *path](std::span<const std::uint8_t> bytes) {
    return write(path, bytes);
  };
  return FileHost::SaveResult{std::move(*path), std::move(bound)};
}

}  // namespace ui
