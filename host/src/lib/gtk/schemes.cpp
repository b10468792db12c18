/*
 * Serves the page's two custom URI schemes inside WebKit. The app scheme answers on the main
 * thread from the in-memory AssetTable. The asset scheme checks the URI prefix, opens the file on
 * a two-thread pool, and posts the result back to the main thread, where the request is finished
 * with a stream over the descriptor. Each scheme's state is placed on the heap and handed to
 * WebKit with reclaim as its destroy function. Both schemes are marked secure and CORS-enabled,
 * and asset responses name the page's origin in Access-Control-Allow-Origin.
 */
#include "schemes.hpp"

#include <gio/gunixinputstream.h>

#include <memory>

#include "core/app_scheme.hpp"
#include "core/asset_scheme.hpp"
#include "core/config.hpp"
#include "core/task_pool.hpp"
#include "core/trace_marks.hpp"
#include "gtk/gobject.hpp"
#include "gtk/main_thread.hpp"

namespace sonavel {
namespace {

// Frees what was handed to GLib as user data.
template <typename T>
void reclaim(gpointer data) {
    // Takes ownership and deletes the object on scope exit; its signature fits GDestroyNotify.
    std::unique_ptr<T> owned(static_cast<T*>(data));
}

struct AppSchemeData {
    AssetTable assets;
};

struct AssetSchemeData {
    std::optional<std::filesystem::path> app_data;
    std::string page_origin;
    // Opens the files: an open may wait on the disk, never on the main thread.
    std::unique_ptr<TaskPool> pool = std::make_unique<TaskPool>(2);
};

// Sends the response; `length` is the body size in bytes, and a null `allow_origin` leaves
// WebKit's default headers.
void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status, const char* mime,
            const std::string* allow_origin) {
    auto response = gobject_ptr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream, length));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(status), nullptr);
    webkit_uri_scheme_response_set_content_type(response.get(), mime);
    if (allow_origin) {
        // Once headers are set they replace WebKit's own, so the type goes in too.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", mime);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", allow_origin->c_str());
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    }
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve_app(WebKitURISchemeRequest* request, gpointer data) {
    const auto& assets = static_cast<AppSchemeData*>(data)->assets;
    auto served = serve_app_request(assets, webkit_uri_scheme_request_get_path(request));
    if (!served) {
        // Any failure from serve_app_request reaches WebKit as not found, with its message.
        gerror_ptr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().message.c_str()));
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    auto size = static_cast<gint64>(served->body.size());
    // The body moves to the heap so GBytes can point into it without a copy; reclaim<std::string>
    // deletes it when the last reference to the bytes drops.
    auto* body = std::make_unique<std::string>(std::move(served->body)).release();
    gbytes_ptr bytes(g_bytes_new_with_free_func(body->data(), body->size(), reclaim<std::string>, body));
    auto stream = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    // Held as a std::string so finish gets a C string.
    std::string mime(served->mime);
    finish(request, stream.get(), size, 200, mime.c_str(), nullptr);
}

void answer_asset(WebKitURISchemeRequest* request, AssetAnswer& answer, const std::string& page_origin) {
    if (tracing()) trace_mark(std::string("asset opened ") + webkit_uri_scheme_request_get_path(request));
    if (auto* file = std::get_if<AssetFile>(&answer)) {
        // WebKit reads the stream asynchronously; GLib reads a regular file,
        // which cannot be polled, on its own worker threads.
        auto stream = gobject_ptr<GInputStream>::adopt(g_unix_input_stream_new(file->fd.release(), TRUE));
        finish(request, stream.get(), static_cast<gint64>(file->size), 200, file->mime.c_str(), &page_origin);
        return;
    }
    auto empty = gobject_ptr<GInputStream>::adopt(g_memory_input_stream_new());
    // Refusals have an empty body and carry only the status from AssetRefusal.
    finish(request, empty.get(), 0, std::get<AssetRefusal>(answer).status, "text/plain", &page_origin);
}

void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto& scheme = *static_cast<AssetSchemeData*>(data);
    std::string_view uri = webkit_uri_scheme_request_get_uri(request);
    constexpr std::string_view prefix = "asset://localhost/";
    if (!uri.starts_with(prefix) || !scheme.app_data) {
        AssetAnswer refused = AssetRefusal{403};
        return answer_asset(request, refused, scheme.page_origin);
    }
    if (tracing()) trace_mark(std::string("asset asked ") + webkit_uri_scheme_request_get_path(request));
    // Keeps the request alive while the pool opens the file, until the main thread finishes it.
    auto held = gobject_ptr<WebKitURISchemeRequest>::ref(request);
    scheme.pool->post(
        [held, path = std::string(uri.substr(prefix.size())), root = *scheme.app_data, origin = scheme.page_origin] {
            // Held through a shared_ptr so the posted lambda stays copyable, whatever AssetAnswer
            // holds.
            auto answer = std::make_shared<AssetAnswer>(open_asset_request(path, root));
            // The request is finished on the main thread, not on the pool's worker.
            post_to_main([held, answer, origin] { answer_asset(held.get(), *answer, origin); });
        });
}

}  // namespace

void register_schemes(WebKitWebContext* context, AssetTable assets, std::optional<std::filesystem::path> app_data,
                      std::string page_origin) {
    std::string app_scheme(config::app_scheme), asset_scheme(config::asset_scheme);
    // WebKit keeps the data pointer and calls reclaim when it lets go of the scheme.
    webkit_web_context_register_uri_scheme(context, app_scheme.c_str(), serve_app,
                                           std::make_unique<AppSchemeData>(AppSchemeData{assets}).release(),
                                           reclaim<AppSchemeData>);
    webkit_web_context_register_uri_scheme(
        context, asset_scheme.c_str(), serve_asset,
        std::make_unique<AssetSchemeData>(AssetSchemeData{std::move(app_data), std::move(page_origin)}).release(),
        reclaim<AssetSchemeData>);

    // Secure makes the page a secure context; CORS-enabled lets it fetch across the two.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Both schemes get the same two flags.
    for (const auto& scheme : {app_scheme, asset_scheme}) {
        webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
}

}  // namespace sonavel
