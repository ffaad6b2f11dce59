/*
 * Prepares the two WebKit objects behind the window's page: the context that holds its caches and
 * storage, and the settings of its view. A WebKitGTK view takes its context at construction, so
 * newPageWebContext comes before the view exists and applyPageSettings after.
 */
#include "shell/gtk_web_settings.hpp"

namespace shell {

WebKitWebContext* newPageWebContext() {
  // Nothing of the page is kept on disk: no HTTP cache, cookies or storage databases
  // for the network process to open.
  WebKitWebContext* context = webkit_web_context_new_ephemeral();
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void applyPageSettings(WebKitWebView* view) {
  // The settings object belongs to the view, so it is changed in place and must not be
  // unreferenced here.
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_mediasource(settings, FALSE);
  webkit_settings_set_enable_media_stream(settings, FALSE);
  webkit_settings_set_enable_encrypted_media(settings, FALSE);
  webkit_settings_set_enable_webrtc(settings, FALSE);
  webkit_settings_set_enable_site_specific_quirks(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_html5_local_storage(settings, FALSE);
  webkit_settings_set_enable_html5_database(settings, FALSE);
}

}  // namespace shell
