#pragma once

#include <webkit2/webkit2.h>

namespace shell {

// The web context of the one page: ephemeral (nothing written to disk), no page cache
// between navigations, the smallest memory caches (the page comes from memory anyway).
WebKitWebContext* newPageWebContext();

// Settings of the page's view: what a form page does not use is off (WebGL, media, audio,
// WebRTC, web storage and databases, site quirks, script-opened windows, the back-forward
// cache, hardware compositing and its buffers).
void applyPageSettings(WebKitWebView* view);

}  // namespace shell
