#include "shell/gtk_file_dialog.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

namespace shell {

namespace {

struct DialogState {
  std::mutex mu;
  std::condition_variable_any answered;
  std::optional<cps::Result<std::string>> answer;
  GtkFileChooserNative* dialog = nullptr;  // main thread only

  void settle(cps::Result<std::string> result) {
    {
      std::lock_guard lock(mu);
      if (!answer) answer = std::move(result);
    }
    answered.notify_all();
  }
};

GtkFileFilter* newFilter(const ui::FileFilter& filter) {
  GtkFileFilter* gtkFilter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtkFilter, filter.name.c_str());
  std::string_view patterns = filter.patterns;
  while (!patterns.empty()) {
    auto end = patterns.find(';');
    std::string pattern(patterns.substr(0, end));
    if (!pattern.empty()) gtk_file_filter_add_pattern(gtkFilter, pattern.c_str());
    if (end == std::string_view::npos) break;
    patterns.remove_prefix(end + 1);
  }
  return gtkFilter;
}

cps::Result<std::string> chosenPath(GtkFileChooser* chooser, gint response) {
  if (response != GTK_RESPONSE_ACCEPT) return cps::fail(cps::Error::dialogCancelled());
  gchar* path = gtk_file_chooser_get_filename(chooser);
  if (path == nullptr) return cps::fail(cps::Error::plain("所选位置不是本地文件"));
  std::string result(path);
  g_free(path);
  return result;
}

void closeDialog(DialogState& state) {
  if (state.dialog == nullptr) return;
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(state.dialog));
  g_object_unref(state.dialog);
  state.dialog = nullptr;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // A copy: closing the dialog frees the signal's own reference.
  std::shared_ptr<DialogState> state = *static_cast<std::shared_ptr<DialogState>*>(data);
  state->settle(chosenPath(GTK_FILE_CHOOSER(dialog), response));
  closeDialog(*state);
}

void showDialog(const std::shared_ptr<DialogState>& state, GtkWindow* parent, const FileDialogRequest& request) {
  {
    std::lock_guard lock(state->mu);
    if (state->answer) return;  // cancelled before the main thread got here
  }
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent, request.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_add_filter(chooser, newFilter(request.filter));
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.defaultName.c_str());
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(onResponse), new std::shared_ptr<DialogState>(state),
      [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<DialogState>*>(data); }, GConnectFlags(0));
  state->dialog = dialog;
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}
}  // namespace

cps::Result<std::string> runFileDialog(const MainThread& main, GtkWindow* parent, const cps::Context& ctx,
                                       FileDialogRequest request) {
  auto state = std::make_shared<DialogState>();
  if (!main.post([state, parent, request = std::move(request)] { showDialog(state, parent, request); })) {
    return cps::fail(ui::windowClosedError());
  }
  std::unique_lock lock(state->mu);
  auto waited = cps::waitFor(ctx, state->answered, lock, [&] { return state->answer.has_value(); });
  if (!waited) {
    state->answer = cps::fail(waited.error());
    lock.unlock();
    main.post([state] { closeDialog(*state); });
    return cps::fail(waited.error());
  }
  return *state->answer;
}

}  // namespace shell
