#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "tray/tray_controller.hpp"

namespace sonavel {

// The one window, `main`. A close request hides it and is cancelled, so the
// page keeps running (and playing) behind it until the application quits.
class MainWindow final : public tray::WindowControl {
public:
    MainWindow(GtkApplication* app, std::function<void()> on_state_change);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    GtkWindow* gtk() const { return m_window; }

    bool exists() override { return m_window != nullptr; }
    std::optional<bool> is_visible() override;
    std::optional<bool> is_minimized() override;
    void show() override;  // show, leave minimised, take the focus
    void hide() override;

private:
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_notify(GObject*, GParamSpec*, gpointer self);

    GtkWindow* m_window = nullptr;
    std::function<void()> m_on_state_change;
};

}  // namespace sonavel
