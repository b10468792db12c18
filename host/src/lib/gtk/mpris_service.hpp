#pragma once

#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/result.hpp"
#include "media/mpris_controller.hpp"

namespace sonavel {

// The app icon as a file:// URL: the installed 256 px icon beside the executable's
// prefix, else `fallback_png`.
std::string app_icon_url(const std::filesystem::path& fallback_png);

// Publishes the media player on the session bus (org.mpris.MediaPlayer2.sonavel,
// object /org/mpris/MediaPlayer2) for the desktop's media controls and media keys.
// Calls arrive on the main loop and go to the controller; its changes go out as
// PropertiesChanged. Main thread only.
class MprisService {
public:
    // `art_url` is the app icon as a file:// URL.
    static Result<std::unique_ptr<MprisService>> create(GDBusConnection* bus, media::MprisController& controller,
                                                        std::string art_url);
    MprisService(GDBusConnection* bus, media::MprisController& controller, std::string art_url);
    ~MprisService();
    MprisService(const MprisService&) = delete;
    MprisService& operator=(const MprisService&) = delete;

private:
    static void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                            GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                  const gchar* property, GError** error, gpointer self);
    static gboolean set_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                 const gchar* property, GVariant* value, GError** error, gpointer self);

    GVariant* metadata(const media::PlayerState& state) const;
    GVariant* player_property(const media::PlayerState& state, std::string_view name) const;
    void announce(const media::PlayerState& state, const media::PropertyNames& changed);

    GDBusConnection* m_bus;
    media::MprisController& m_controller;
    std::string m_art_url;
    guint m_root_id = 0, m_player_id = 0, m_name_id = 0;
};

}  // namespace sonavel
