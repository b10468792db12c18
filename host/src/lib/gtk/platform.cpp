#include "platform.hpp"

#include "gtk/main_thread.hpp"

namespace sonavel {

GtkPlatform::GtkPlatform(GApplication* app, std::string icon_png) : m_app(app), m_icon_png(std::move(icon_png)) {}

GtkPlatform::~GtkPlatform() = default;

void GtkPlatform::attach(tray::WindowControl* window, WebView* view) {
    m_window = window;
    m_view = view;
}

// Qualified so the call reaches the free function rather than this member.
void GtkPlatform::post_to_main(std::function<void()> task) { sonavel::post_to_main(std::move(task)); }

void GtkPlatform::run_after(std::chrono::milliseconds delay, std::function<void()> task) {
    sonavel::run_after(delay, std::move(task));
}

void GtkPlatform::quit() {
    if (m_app) g_application_quit(m_app);
}

// False before attach, and while the view reports itself detached.
bool GtkPlatform::page_exists() { return m_view && m_view->attached(); }

void GtkPlatform::evaluate_script(const std::string& script) {
    if (m_view) m_view->evaluate(script);
}

tray::WindowControl& GtkPlatform::window() { return m_window ? *m_window : m_no_window; }

Result<tray::TrayView*> GtkPlatform::create_tray(std::function<void(std::string_view item_id)> on_item) {
    // A second call replaces the earlier tray and destroys it together with its icon directory.
    auto tray = TrayIcon::create(m_icon_png);
    if (!tray) return tray.error();
    m_tray = std::move(*tray);
    m_tray->on_activate(std::move(on_item));
    return static_cast<tray::TrayView*>(m_tray.get());
}

Result<void> GtkPlatform::publish_media_player(media::MprisController* player) {
    // The old service goes first, so a null `player` just withdraws it.
    m_player.reset();
    if (!player) return {};
    // Without an app there is no bus; the null connection goes to MprisService::create, which
    // decides the outcome.
    GDBusConnection* bus = m_app ? g_application_get_dbus_connection(m_app) : nullptr;
    // The installed icon when there is one; the tray's copy of the page's icon otherwise.
    auto service =
        MprisService::create(bus, *player, app_icon_url(m_tray ? m_tray->icon_file() : std::filesystem::path()));
    if (!service) return service.error();
    m_player = std::move(*service);
    return {};
}

Result<void> GtkPlatform::open_url(const std::string& url) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        gerror_ptr error(raw);
        // Uses the GLib message when there is one, and a generic one naming the URL otherwise.
        return fail(error ? error->message : "cannot open " + url);
    }
    return {};
}

Result<void> GtkPlatform::reveal_item(const std::string& path) {
    auto file = gobject_ptr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    auto parent = gobject_ptr<GFile>::adopt(g_file_get_parent(file.get()));
    // Opens the folder that holds the item; a path with no parent opens the path itself.
    gchar_ptr uri(g_file_get_uri(parent ? parent.get() : file.get()));
    return open_url(uri.get());
}

std::string GtkPlatform::shell_version() {
    // The WebKit library version at run time, as major.minor.micro.
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace sonavel
