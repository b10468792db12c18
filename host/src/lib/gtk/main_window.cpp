#include "main_window.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>

#include "core/config.hpp"
#include "gobject.hpp"

namespace sonavel {
namespace {

// The page's background (#0b0e14): the window and the view show it from their
// first frame, before the page has painted, so start-up never flashes white.
constexpr GdkRGBA theme_background{11 / 255.0, 14 / 255.0, 20 / 255.0, 1.0};
constexpr const char* theme_background_css = "window { background-color: #0b0e14; }";

// Smaller than this and the page's layout can no longer keep every control in reach.
constexpr int min_width = 360;
constexpr int min_height = 480;

// A window manager's title bar sits outside the default size; the work area must hold it too.
constexpr int title_bar_allowance = 40;

// The monitor a new window opens on: window managers place it where the pointer is.
GdkMonitor* opening_monitor(GdkDisplay* display) {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr) {
        int x = 0;
        int y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y)) return monitor;
    }
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_n_monitors(display) > 0 ? gdk_display_get_monitor(display, 0) : nullptr;
}

// The design size, shrunk to fit the monitor's work area (in application pixels, so at any
// scale), never below the smallest size the layout works at.
void set_fitting_default_size(GtkWindow* window) {
    int width = config::window_width;
    int height = config::window_height;
    GdkDisplay* display = gdk_display_get_default();
    if (GdkMonitor* monitor = display ? opening_monitor(display) : nullptr) {
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        width = std::min(width, area.width);
        height = std::min(height, area.height - title_bar_allowance);
    }
    gtk_window_set_default_size(window, std::max(width, min_width), std::max(height, min_height));
}

void paint_theme_background(GtkWidget* window) {
    auto css = gobject_ptr<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), theme_background_css, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void on_child_added(GtkContainer*, GtkWidget* child, gpointer) {
    if (WEBKIT_IS_WEB_VIEW(child)) webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(child), &theme_background);
}

}  // namespace

MainWindow::MainWindow(GtkApplication* app, std::function<void()> on_state_change)
    : m_on_state_change(std::move(on_state_change)) {
    m_window = GTK_WINDOW(gtk_application_window_new(app));
    std::string title(config::window_title);
    gtk_window_set_title(m_window, title.c_str());
    set_fitting_default_size(m_window);
    gtk_window_set_resizable(m_window, TRUE);
    gtk_widget_set_size_request(GTK_WIDGET(m_window), min_width, min_height);
    paint_theme_background(GTK_WIDGET(m_window));
    g_signal_connect(m_window, "add", G_CALLBACK(on_child_added), nullptr);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
    for (const char* signal : {"configure-event", "focus-in-event", "focus-out-event", "window-state-event"})
        g_signal_connect(m_window, signal, G_CALLBACK(on_event), this);
    g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_notify), this);
    g_signal_connect(gtk_settings_get_default(), "notify::gtk-theme-name", G_CALLBACK(on_notify), this);
}

MainWindow::~MainWindow() { g_signal_handlers_disconnect_by_data(gtk_settings_get_default(), this); }

std::optional<bool> MainWindow::is_visible() { return gtk_widget_get_visible(GTK_WIDGET(m_window)) != FALSE; }

std::optional<bool> MainWindow::is_minimized() {
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!surface) return false;
    return (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

void MainWindow::show() {
    gtk_widget_show(GTK_WIDGET(m_window));
    gtk_window_deiconify(m_window);
    gtk_window_present(m_window);
}

void MainWindow::hide() { gtk_widget_hide(GTK_WIDGET(m_window)); }

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<MainWindow*>(data);
    self->hide();
    self->m_on_state_change();
    return TRUE;  // cancels the close
}

gboolean MainWindow::on_event(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<MainWindow*>(data)->m_on_state_change();
    return FALSE;
}

void MainWindow::on_notify(GObject*, GParamSpec*, gpointer data) {
    static_cast<MainWindow*>(data)->m_on_state_change();
}

}  // namespace sonavel
