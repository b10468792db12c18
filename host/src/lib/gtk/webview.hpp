#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/asset_table.hpp"
#include "core/bridge.hpp"
#include "core/store.hpp"
#include "core/task_pool.hpp"
#include "gtk/gobject.hpp"

namespace sonavel {

struct ShellOptions {
    AssetTable assets;
    std::optional<std::filesystem::path> app_data;
    CommandTable commands;
    std::string page_origin;  // the origin the bridge and the asset scheme trust
    std::string window_label = "main";
};

// The window's webview with the two schemes, the store service and the
// bridge wired together. Lives on the main thread.
class Shell {
public:
    explicit Shell(ShellOptions options);
    ~Shell();
    Shell(const Shell&) = delete;
    Shell& operator=(const Shell&) = delete;

    // Puts the view into `window` (which keeps it) and loads `url`.
    void attach(GtkWindow* window, const std::string& url);

    WebKitWebView* view() const { return m_view; }
    GtkWindow* window() const { return m_window; }
    Bridge& bridge() { return *m_bridge; }
    StoreService& stores() { return *m_stores; }

private:
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self);
    void deliver(const std::string& event, const std::string& payload_json);

    ShellOptions m_options;
    gobject_ptr<WebKitWebContext> m_context;
    gobject_ptr<WebKitUserContentManager> m_content;
    WebKitWebView* m_view = nullptr;  // owned by its window once attached
    GtkWindow* m_window = nullptr;
    std::unique_ptr<StoreService> m_stores;
    std::unique_ptr<TaskPool> m_pool;
    std::unique_ptr<Bridge> m_bridge;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace sonavel
