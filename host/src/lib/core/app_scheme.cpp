/*
 * Maps a request path to an embedded asset, falling back so that an unknown route is answered by
 * the page document, then decompresses it and picks its MIME type from the key and its first 64
 * bytes.
 */
#include "app_scheme.hpp"

#include "mime.hpp"
#include "url.hpp"

namespace sonavel {

Result<ServedAsset> serve_app_request(const AssetTable& table, std::string_view request_path) {
    if (request_path.ends_with('/')) request_path.remove_suffix(1);
    std::string path = percent_decode(request_path);
    // For example, "docs/" becomes "/docs" and is tried as "/docs", "/docs.html",
    // "/docs/index.html", then "/index.html"; "/" and an empty path go straight to "/index.html".
    std::string key = path.empty() ? "/index.html" : (path.starts_with('/') ? path : "/" + path);

    const AssetEntry* entry = nullptr;
    for (const std::string& candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if ((entry = table.find(candidate))) break;
    }
    if (!entry) return fail("the page document is missing from the asset table");

    auto body = brotli_decompress(entry->data, entry->size, entry->plain_size);
    if (!body) return body.error();
    auto mime = mime_type_for(entry->key, std::string_view(*body).substr(0, 64));
    return ServedAsset{std::string(entry->key), std::move(*body), mime};
}

}  // namespace sonavel
