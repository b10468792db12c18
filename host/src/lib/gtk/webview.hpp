#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/asset_table.hpp"
#include "core/bridge.hpp"
#include "gtk/gobject.hpp"

namespace sonavel {

struct WebViewOptions {
    AssetTable assets;
    std::optional<std::filesystem::path> app_data;
    std::string page_origin;  // the origin the asset scheme trusts
    std::string token;        // this launch's secret, injected into the top frame only
    std::string window_label = "main";
    std::function<void(PageCall)> on_call;  // the page's bridge messages
    std::function<void()> on_page_gone;     // its document went (another committed, or its process died)
};

// The window's WebKit view with the two schemes and the bridge's transport.
// Lives on the main thread.
class WebView {
public:
    explicit WebView(WebViewOptions options);
    ~WebView();
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    // Puts the view into `window` (which keeps it) and loads `url`.
    // Loading first starts the web process while the window is still being built.
    void load(const std::string& url);
    void attach(GtkWindow* window);
    bool attached() const { return m_window != nullptr; }
    void evaluate(const std::string& script);
    // Puts a plain message where the page was; the window and its quit stay.
    void show_message(std::string_view text);

    WebKitWebView* view() const { return m_view.get(); }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);

    WebViewOptions m_options;
    gobject_ptr<WebKitWebContext> m_context;
    gobject_ptr<WebKitUserContentManager> m_content;
    gobject_ptr<WebKitWebView> m_view;
    GtkWindow* m_window = nullptr;  // owns the view's widget once attached
};

}  // namespace sonavel
