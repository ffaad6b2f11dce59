#include "shell/gtk_page_scheme.hpp"

#include <cstdlib>
#include <string_view>

#include "cps/core/log.hpp"
#include "shell/assets.hpp"

namespace shell {

namespace {
constexpr const char* kScheme = "talvex";
constexpr std::string_view kOrigin = "talvex://app";
// Everything from the page's own origin (inline code included), nothing from others.
constexpr const char* kContentPolicy = "default-src 'self' 'unsafe-inline' 'unsafe-eval' data: blob:";

bool onPage(std::string_view uri) { return uri.starts_with(kOrigin) && uri.substr(kOrigin.size()).starts_with("/"); }

void finishNotFound(WebKitURISchemeRequest* request) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Set by the start-up benchmark: each request goes to the start-up log as it arrives.
const bool kTracePage = std::getenv("TALVEX_TRACE_PAGE") != nullptr;

void answerPageRequest(WebKitURISchemeRequest* request, gpointer) {
  if (kTracePage) cps::logf("页面资源 %s", std::string(webkit_uri_scheme_request_get_path(request)));
  const Asset* asset =
      onPage(webkit_uri_scheme_request_get_uri(request)) ? findAsset(webkit_uri_scheme_request_get_path(request)) : nullptr;
  if (asset == nullptr) return finishNotFound(request);
  const auto size = static_cast<gssize>(asset->bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->bytes.data(), size, nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  const std::string contentType(asset->mime);
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  // Given headers replace the response's own, Content-Type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  bool allowed = false;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    allowed = onPage(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  }
  if (allowed) webkit_policy_decision_use(decision);
  else webkit_policy_decision_ignore(decision);
  return TRUE;
}
}  // namespace

std::string pageUri(const std::string& file) { return std::string(kOrigin) + "/" + file; }

void servePage(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Secure and CORS-enabled, so that the page's ES modules load from it.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  webkit_web_context_register_uri_scheme(context, kScheme, answerPageRequest, nullptr, nullptr);
}

void confineToPage(WebKitWebView* view) { g_signal_connect(view, "decide-policy", G_CALLBACK(decidePolicy), nullptr); }

}  // namespace shell
