/*
 * Shows the app in the status-notifier tray through libayatana-appindicator. create writes the PNG
 * bytes into a fresh directory under the user runtime directory and points the indicator's theme
 * path at it; the destructor deletes that directory. install_menu rebuilds the whole GTK menu from
 * MenuEntry values, tags each actionable item with its id, and records the items that set_label
 * and set_preset_checked change later. Clicks reach activated, which passes the item's id to the
 * handler; the m_updating flag keeps check changes made in code from being reported as clicks.
 */
#include "tray_icon.hpp"

#include <libayatana-appindicator/app-indicator.h>
#include <libdbusmenu-gtk/parser.h>

#include <cstdlib>

#include "core/atomic_file.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

// Serves as the indicator id, the icon name and the file stem, so the theme path must hold
// "sonavel_tray.png".
constexpr const char* tray_id = "sonavel_tray";
// Key under which each item keeps its own copy of its id.
constexpr const char* item_id_key = "sonavel-item-id";

}  // namespace

Result<std::unique_ptr<TrayIcon>> TrayIcon::create(std::string_view icon_png) {
    auto icon = std::make_unique<TrayIcon>();
    // mkdtemp replaces the six X characters in place and creates the directory with mode 0700.
    std::string pattern = (fs::path(g_get_user_runtime_dir()) / "sonavel-tray-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return fail("cannot create the tray icon's directory");
    // Set before the write, so if the write fails the destructor still removes the directory.
    icon->m_icon_dir = pattern;
    // `icon_png` holds the image bytes, which become the file's contents.
    auto written = write_file_atomically(icon->m_icon_dir / (std::string(tray_id) + ".png"), icon_png);
    if (!written) return written.error();

    icon->m_indicator = gobject_ptr<AppIndicator>::adopt(
        app_indicator_new(tray_id, tray_id, APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    if (!icon->m_indicator) return fail("cannot create the tray icon");
    AppIndicator* indicator = icon->m_indicator.get();
    app_indicator_set_icon_theme_path(indicator, icon->m_icon_dir.c_str());
    // The icon is found by name in the theme path set above; the second string describes it.
    app_indicator_set_icon_full(indicator, tray_id, "Sonavel");
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    return icon;
}

// The file create wrote the PNG to.
std::filesystem::path TrayIcon::icon_file() const { return m_icon_dir / (std::string(tray_id) + ".png"); }

TrayIcon::~TrayIcon() {
    std::error_code ec;
    // Errors are swallowed through `ec`; the directory is empty when mkdtemp never succeeded.
    if (!m_icon_dir.empty()) fs::remove_all(m_icon_dir, ec);
}

GtkWidget* TrayIcon::build_item(const tray::MenuEntry& entry) {
    using Kind = tray::MenuEntry::Kind;
    GtkWidget* widget = nullptr;
    switch (entry.kind) {
    // Separators get no id, no handler and no enabled state.
    case Kind::separator:
        return gtk_separator_menu_item_new();
    case Kind::check:
        widget = gtk_check_menu_item_new_with_label(entry.label.c_str());
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), entry.checked);
        break;
    case Kind::item:
    case Kind::submenu:
        widget = gtk_menu_item_new_with_label(entry.label.c_str());
        break;
    }
    // Labels are shown as they are: no mnemonics, no markup.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), FALSE);
    gtk_widget_set_sensitive(widget, entry.enabled);
    // Children are built recursively, so their ids, slots and check items are recorded too.
    if (entry.kind == Kind::submenu) {
        // Opening a submenu activates its parent, so the parent gets no action.
        GtkWidget* submenu = gtk_menu_new();
        for (const auto& child : entry.children) gtk_menu_shell_append(GTK_MENU_SHELL(submenu), build_item(child));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
        return widget;
    }
    // A copy of the id, freed along with the widget.
    g_object_set_data_full(G_OBJECT(widget), item_id_key, g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(widget, "activate", G_CALLBACK(activated), this);
    m_exported.emplace_back(widget, entry.id);
    // Indices 0 to 2 are what set_label gets by casting tray::Slot; only these three ids fill a
    // slot.
    if (entry.id == "toggle_play") m_slots[0] = widget;
    if (entry.id == "toggle_mute") m_slots[1] = widget;
    if (entry.id == "toggle_window") m_slots[2] = widget;
    // Check items are kept in build order, depth first through submenus; with check items A then
    // B, position 1 in set_preset_checked is B.
    if (entry.kind == Kind::check) m_preset_items.push_back(widget);
    return widget;
}

bool TrayIcon::install_menu(const std::vector<tray::MenuEntry>& menu) {
    // Records for the old menu are dropped before the new one is built.
    m_exported.clear();
    m_preset_items.clear();
    GtkWidget* root = gtk_menu_new();
    for (const auto& entry : menu) gtk_menu_shell_append(GTK_MENU_SHELL(root), build_item(entry));
    gtk_widget_show_all(root);
    // The indicator takes the floating menu and destroys the previous one itself.
    app_indicator_set_menu(m_indicator.get(), GTK_MENU(root));
    // Our own ids ride along on the exported items, so clients can find them.
    for (const auto& [widget, id] : m_exported)
        if (DbusmenuMenuitem* exported = dbusmenu_gtk_parse_get_cached_item(widget))
            dbusmenu_menuitem_property_set(exported, "x-app-id", id.c_str());
    // Always reports success.
    return true;
}

void TrayIcon::set_label(tray::Slot slot, std::string_view label) {
    GtkWidget* item = m_slots[static_cast<int>(slot)];
    // A slot with no item does nothing.
    if (item) gtk_menu_item_set_label(GTK_MENU_ITEM(item), std::string(label).c_str());
}

void TrayIcon::set_preset_checked(std::size_t position, bool checked) {
    // A position past the recorded check items is ignored.
    if (position >= m_preset_items.size()) return;
    m_updating = true;  // set_active activates the item again
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(m_preset_items[position]), checked);
    m_updating = false;
}

void TrayIcon::activated(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<TrayIcon*>(data);
    // Ignores the activation that set_active raises while the state is changed in code.
    if (self->m_updating) return;
    if (GTK_IS_CHECK_MENU_ITEM(item)) {
        // The check marks are the controller's to set, not the click's.
        self->m_updating = true;
        // Undoes the toggle GTK just applied, so the mark changes only through set_preset_checked.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item),
                                       !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)));
        self->m_updating = false;
    }
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), item_id_key));
    // An item with no id, or a tray with no handler, does nothing.
    if (id && self->m_handler) self->m_handler(id);
}

}  // namespace sonavel
