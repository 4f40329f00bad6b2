/*
 * Answers every zumli: request from the embedded asset table. register_page_scheme routes the
 * scheme to serve_page_file and marks it as secure. asset_for accepts only the host `app` and
 * looks up the path. serve_page_file then builds either a 200 with the file's bytes or a 404 with
 * a short text, always with its length, no-cache and nosniff headers.
 */
#include "core/window/gtk/page_scheme.h"

#include <libsoup/soup.h>

#include <cstring>
#include <optional>
#include <string>

#include "core/window/gtk/asset_table.h"

namespace zumli::app {
namespace {

constexpr const char* kNotFoundText = "Introuvable.";

std::optional<Asset> asset_for(const char* uri_text) {
    g_autoptr(GUri) uri = g_uri_parse(uri_text, G_URI_FLAGS_NONE, nullptr);
    if (uri == nullptr) return std::nullopt;
    const char* host = g_uri_get_host(uri);
    if (host == nullptr || std::strcmp(host, "app") != 0) return std::nullopt;
    return load_asset(g_uri_get_path(uri));
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer) {
    std::optional<Asset> asset = asset_for(webkit_uri_scheme_request_get_uri(request));
    const bool found = asset.has_value();
    const std::string type = found ? asset->content_type : "text/plain";
    // The body is moved to the heap so the GBytes can point into it without a copy. The free
    // function deletes the body when the last reference to the bytes goes, after the stream is
    // done with it.
    auto* body = new std::string(found ? std::move(asset->bytes) : std::string(kNotFoundText));
    g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, body);
    g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
    g_autoptr(WebKitURISchemeResponse) response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, found ? "OK" : "Not Found");
    // A starts-with test through rfind at 0. For example, text/css becomes "text/css;
    // charset=utf-8", while image/png is left as it is.
    const bool text = type.rfind("text/", 0) == 0 || type == "application/json" || type == "image/svg+xml";
    const std::string header_type = text ? type + "; charset=utf-8" : type;
    // The response gets the bare type, and the Content-Type header gets the one carrying the
    // charset.
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", header_type.c_str());
    soup_message_headers_append(headers, "Content-Length", std::to_string(g_bytes_get_size(bytes)).c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-cache");
    // Tells the engine to keep to the declared type rather than guess one from the bytes.
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
    webkit_web_context_register_uri_scheme(context, "zumli", serve_page_file, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context),
                                                          "zumli");
}

}  // namespace zumli::app
