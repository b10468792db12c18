#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "gtk/gobject.hpp"
#include "tray/tray_controller.hpp"

typedef struct _AppIndicator AppIndicator;

namespace sonavel {

// Renders the tray's menu model as a status-notifier item (libayatana-appindicator)
// and reports activations by item id. Main thread only.
class TrayIcon final : public tray::TrayView {
public:
    // `icon_png` is written to a private runtime directory, removed again with the icon.
    static Result<std::unique_ptr<TrayIcon>> create(std::string_view icon_png);
    TrayIcon() = default;
    ~TrayIcon() override;
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

    // The icon's PNG on disk, for others who show the app's icon.
    std::filesystem::path icon_file() const;

    void on_activate(std::function<void(std::string_view item_id)> handler) { m_handler = std::move(handler); }

    void set_label(tray::Slot slot, std::string_view label) override;
    bool install_menu(const std::vector<tray::MenuEntry>& menu) override;
    void set_preset_checked(std::size_t position, bool checked) override;

private:
    GtkWidget* build_item(const tray::MenuEntry& entry);
    static void activated(GtkMenuItem* item, gpointer self);

    gobject_ptr<AppIndicator> m_indicator;
    std::filesystem::path m_icon_dir;
    GtkWidget* m_slots[3] = {nullptr, nullptr, nullptr};
    std::vector<GtkWidget*> m_preset_items;
    std::vector<std::pair<GtkWidget*, std::string>> m_exported;
    bool m_updating = false;
    std::function<void(std::string_view)> m_handler;
};

}  // namespace sonavel
