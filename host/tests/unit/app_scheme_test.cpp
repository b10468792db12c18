/*
 * Unit tests of how the page scheme resolves a request path and of the navigation filter. The
 * table embedded in this executable is served by path with MIME types, and a table built at run
 * time shows the order of fallbacks. allows_navigation is checked against URIs that look like the
 * page's origin but are not it.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "core/app_scheme.hpp"
#include "core/navigation.hpp"
#include "support/page_assets.hpp"

namespace sonavel {
namespace {

// The page script's key in the table this executable embeds (its name carries a hash).
std::string script_key(const AssetTable& table) {
    // Returns an empty string when no such entry exists, which the test then fails on.
    for (const auto& entry : table.entries())
        if (entry.key.starts_with("/assets/index-") && entry.key.ends_with(".js")) return std::string(entry.key);
    return {};
}

TEST(AppScheme, ServesTheEmbeddedPage) {
    AssetTable table = embedded_assets();
    std::string script = script_key(table);
    ASSERT_FALSE(script.empty());
    std::string hyphen_encoded = script;
    // Only the first hyphen is encoded, e.g. /assets/index-x.js becomes /assets/index%2Dx.js, so
    // the lookup must decode the path before matching.
    hyphen_encoded.replace(hyphen_encoded.find('-'), 1, "%2D");

    // Empty and "/" paths serve the document, a trailing slash is dropped, and unknown paths, even
    // a missing .js, fall back to /index.html as HTML.
    struct Case {
        std::string path, key, mime;
    } cases[] = {
        {"", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {script, script, "text/javascript"},
        {script + "/", script, "text/javascript"},
        {hyphen_encoded, script, "text/javascript"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/mixer/settings", "/index.html", "text/html"},
        {"/assets/missing.js", "/index.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto served = serve_app_request(table, c.path);
        ASSERT_TRUE(served) << c.path;
        EXPECT_EQ(served->key, c.key) << c.path;
        EXPECT_EQ(served->mime, c.mime) << c.path;
    }
    auto document = serve_app_request(table, "/");
    EXPECT_NE(document->body.find("<div id=\"root\"></div>"), std::string::npos);
    EXPECT_NE(document->body.find("<title>Sonavel 环境音</title>"), std::string::npos);
    // The document must refer to the same script key found in the table.
    EXPECT_NE(document->body.find("crossorigin src=\"" + script + "\""), std::string::npos);
    // Every stylesheet in the table must be served as text/css.
    for (const auto& entry : table.entries()) {
        if (!entry.key.ends_with(".css")) continue;
        EXPECT_EQ(serve_app_request(table, entry.key)->mime, "text/css");
    }
}

TEST(AppScheme, FallsBackThroughHtmlThenIndexThenDocument) {
    testing::PageAssets assets;
    assets.add("/index.html", "<!doctype html>doc");
    assets.add("/about.html", "about");
    assets.add("/about/index.html", "guide");
    assets.add("/guide/index.html", "guide");
    // Starts with the PNG signature but has no extension, so the expected type comes from the
    // content alone.
    assets.add("/logo", "\x89PNG\r\n\x1a\nrest");
    assets.add("/notes", "just text");
    AssetTable table = assets.table();
    EXPECT_EQ(serve_app_request(table, "/about")->key, "/about.html");  // ".html" before "/index.html"
    EXPECT_EQ(serve_app_request(table, "/guide/")->key, "/guide/index.html");
    EXPECT_EQ(serve_app_request(table, "/nowhere")->key, "/index.html");
    EXPECT_EQ(serve_app_request(table, "/logo")->mime, "image/png");  // typed by content
    // Plain text with no known signature and no extension is typed as generic bytes.
    EXPECT_EQ(serve_app_request(table, "/notes")->mime, "application/octet-stream");
    EXPECT_EQ(serve_app_request(table, "/nowhere")->mime, "text/html");

    // /index.html was added first, so dropping the first entry leaves no document, and the
    // fallback yields nothing.
    AssetTable without_document{table.entries().subspan(1)};
    EXPECT_FALSE(serve_app_request(without_document, "/nowhere"));
}

TEST(Navigation, OnlyThePagesOwnOriginLoads) {
    const std::pair<std::string, bool> cases[] = {
        {"sonavel://localhost/index.html", true},
        {"sonavel://localhost/", true},
        {"sonavel://localhost", true},
        {"file:///home/user/Downloads/page.html", false},  // a dropped file
        {"https://example.com/", false},                   // a dropped link
        {"sonavel://localhost.evil.example/", false},
        {"sonavel://localhost@evil.example/", false},
        {"asset://localhost/home/user/.local/share/x.html", false},
        {"about:blank", false},
        {"", false},
    };
    // Lookalike hosts and user info before the host are refused, so the origin check is not a
    // prefix match on the string; about:blank and the empty string are refused too.
    for (const auto& [uri, allowed] : cases) EXPECT_EQ(allows_navigation(uri, "sonavel://localhost"), allowed) << uri;
    // An origin with a port is matched as well.
    EXPECT_TRUE(allows_navigation("http://localhost:1421/", "http://localhost:1421"));
}

}  // namespace
}  // namespace sonavel
