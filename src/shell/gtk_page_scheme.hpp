#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell {

// The page's address inside the window: talvex://app/<file>.
std::string pageUri(const std::string& file);

// Serves the embedded assets under talvex://app/ to the views of `context`, and to
// nothing else: the page may load only its own files.
void servePage(WebKitWebContext* context);

// Keeps `view` on the page: navigations anywhere else and new windows are refused.
void confineToPage(WebKitWebView* view);

}  // namespace shell
