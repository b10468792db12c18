/*
 * Publishes the player on the session bus under the MPRIS interfaces. create registers the root
 * and player objects from the introspection XML, then claims the bus name, then subscribes to the
 * controller's changes. D-Bus calls arrive through the static method_call, get_property and
 * set_property callbacks, which reach the instance through the user-data pointer and forward to
 * the controller. Changes go out as PropertiesChanged signals built by announce. player_property
 * is the one place that turns player state into D-Bus values for both reads and signals.
 */
#include "mpris_service.hpp"

#include <iostream>

#include "core/config.hpp"
#include "gtk/gobject.hpp"

namespace sonavel {
namespace {

constexpr const char* bus_name = "org.mpris.MediaPlayer2.sonavel";
constexpr const char* object_path = "/org/mpris/MediaPlayer2";
constexpr const char* root_interface = "org.mpris.MediaPlayer2";
constexpr const char* player_interface = "org.mpris.MediaPlayer2.Player";

constexpr const char* introspection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="Fullscreen" type="b" access="read"/>
    <property name="CanSetFullscreen" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

using node_info_ptr = handle<GDBusNodeInfo, g_dbus_node_info_unref>;

}  // namespace

// Looks for the installed icon two directories above the running executable, so <prefix>/bin/<exe>
// leads to <prefix>/share/icons/...; if the link cannot be read or that file is absent, the
// fallback PNG is used.
std::string app_icon_url(const std::filesystem::path& fallback_png) {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    std::filesystem::path icon = fallback_png;
    if (!ec) {
        auto installed = exe.parent_path().parent_path() / "share/icons/hicolor/256x256/apps" /
                         (std::string(config::identifier) + ".png");
        if (std::filesystem::is_regular_file(installed, ec)) icon = installed;
    }
    // Returned as a file URI, or as an empty string when the conversion fails.
    gchar_ptr uri(g_filename_to_uri(icon.c_str(), nullptr, nullptr));
    return uri ? uri.get() : "";
}

MprisService::MprisService(GDBusConnection* bus, media::MprisController& controller, std::string art_url)
    : m_bus(bus), m_controller(controller), m_art_url(std::move(art_url)) {}

Result<std::unique_ptr<MprisService>> MprisService::create(GDBusConnection* bus, media::MprisController& controller,
                                                           std::string art_url) {
    // Without a bus there is nothing to publish on, so the caller gets a failure rather than a
    // half-made service.
    if (!bus) return fail("no session bus for the media controls");
    GError* raw = nullptr;
    node_info_ptr node(g_dbus_node_info_new_for_xml(introspection, &raw));
    gerror_ptr error(raw);
    if (!node) return fail(std::string("cannot describe the media player: ") + error->message);

    auto service = std::make_unique<MprisService>(bus, controller, std::move(art_url));
    // Static, so the vtable outlives every registration that points at it; both interfaces share
    // the callbacks, which tell them apart by interface name.
    static const GDBusInterfaceVTable vtable = {method_call, get_property, set_property, {}};
    for (auto [interface, id] :
         {std::pair{root_interface, &service->m_root_id}, std::pair{player_interface, &service->m_player_id}}) {
        GError* raw_error = nullptr;
        *id = g_dbus_connection_register_object(bus, object_path,
                                                g_dbus_node_info_lookup_interface(node.get(), interface), &vtable,
                                                service.get(), nullptr, &raw_error);
        gerror_ptr register_error(raw_error);
        if (*id == 0) return fail(std::string("cannot publish the media player: ") + register_error->message);
    }
    // Owned after the object exists, so a client that sees the name finds the player.
    service->m_name_id = g_bus_own_name_on_connection(
        bus, bus_name, G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr,
        +[](GDBusConnection*, const gchar* name, gpointer) {
            std::cerr << "warning: media controls unavailable: " << name << " is taken on the session bus\n";
        },
        nullptr, nullptr);
    // The callback keeps a raw pointer to the service, which is why the destructor clears it
    // first.
    controller.on_change([self = service.get()](const media::PlayerState& state, const media::PropertyNames& changed) {
        self->announce(state, changed);
    });
    return service;
}

// The controller callback is cleared before anything else so that no change reaches a service
// being torn down; the name is released before the objects go.
MprisService::~MprisService() {
    m_controller.on_change(nullptr);
    if (m_name_id) g_bus_unown_name(m_name_id);
    if (m_player_id) g_dbus_connection_unregister_object(m_bus, m_player_id);
    if (m_root_id) g_dbus_connection_unregister_object(m_bus, m_root_id);
}

// Builds the Metadata dictionary: the track id as an object path, the title, a one-entry artist
// list, and artUrl only when one is known.
GVariant* MprisService::metadata(const media::PlayerState& state) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
    // g_variant_new_object_path requires track_id to be a valid D-Bus object path.
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid", g_variant_new_object_path(state.track_id.c_str()));
    g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(state.title.c_str()));
    const char* artists[] = {media::artist.data(), nullptr};
    g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, -1));
    if (!m_art_url.empty())
        g_variant_builder_add(&builder, "{sv}", "mpris:artUrl", g_variant_new_string(m_art_url.c_str()));
    return g_variant_builder_end(&builder);
}

// Returns a new floating value, or nullptr for a name it does not know, which get_property turns
// into an error and announce skips. Rate, Position and the Can flags besides the next/previous
// pair are constants, not read from the state.
GVariant* MprisService::player_property(const media::PlayerState& state, std::string_view name) const {
    if (name == "PlaybackStatus") return g_variant_new_string(state.playback_status.c_str());
    if (name == "Metadata") return metadata(state);
    if (name == "Volume") return g_variant_new_double(state.volume);
    if (name == "CanGoNext") return g_variant_new_boolean(state.can_go_next);
    if (name == "CanGoPrevious") return g_variant_new_boolean(state.can_go_previous);
    if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate") return g_variant_new_double(1.0);
    if (name == "Position") return g_variant_new_int64(0);
    if (name == "CanPlay" || name == "CanPause" || name == "CanControl") return g_variant_new_boolean(TRUE);
    if (name == "CanSeek") return g_variant_new_boolean(FALSE);
    return nullptr;
}

// Only names listed in changed are sent; if changed holds Volume and one unknown name, the signal
// carries Volume alone.
void MprisService::announce(const media::PlayerState& state, const media::PropertyNames& changed) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    for (auto name : changed)
        if (GVariant* value = player_property(state, name))
            g_variant_builder_add(&properties, "{sv}", std::string(name).c_str(), value);
    // Sent with no destination, so any listener on the bus can receive it, and labelled as the
    // Player interface's properties.
    g_dbus_connection_emit_signal(m_bus, nullptr, object_path, "org.freedesktop.DBus.Properties", "PropertiesChanged",
                                  g_variant_new("(sa{sv}as)", player_interface, &properties, nullptr), nullptr);
}

void MprisService::method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* method, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    std::string_view name(method);
    // Answered first: Quit may end the loop before a later reply would leave.
    if (name == "OpenUri") {
        return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                          "Sonavel opens no media files");
    }
    // Every other method, known or not, gets an empty success reply before the controller is
    // called.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto& controller = self->m_controller;
    // A root method other than Raise or Quit has been answered already and changes nothing.
    if (g_strcmp0(interface, root_interface) == 0) {
        if (name == "Raise") controller.raise();
        else if (name == "Quit") controller.quit();
        return;
    }
    if (name == "PlayPause") controller.play_pause();
    else if (name == "Play") controller.play();
    else if (name == "Pause") controller.pause();
    else if (name == "Stop") controller.stop();
    else if (name == "Next") controller.next();
    else if (name == "Previous") controller.previous();
    // Seek and SetPosition: a mix of loops has no position; ignored as for CanSeek false.
}

// Player properties come from a fresh snapshot of the controller's state at each read; root
// properties are constants. An unmatched name on either interface ends in UnknownProperty.
GVariant* MprisService::get_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                     const gchar* property, GError** error, gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    std::string_view name(property);
    if (g_strcmp0(interface, player_interface) == 0) {
        if (GVariant* value = self->player_property(self->m_controller.state(), name)) return value;
    } else {
        if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
        if (name == "Fullscreen" || name == "CanSetFullscreen" || name == "HasTrackList")
            return g_variant_new_boolean(FALSE);
        if (name == "Identity") return g_variant_new_string(std::string(config::product_name).c_str());
        if (name == "DesktopEntry") return g_variant_new_string(std::string(config::identifier).c_str());
        // Empty lists, consistent with OpenUri being refused.
        if (name == "SupportedUriSchemes" || name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
}

// Volume on the player interface is the one writable property; any other name gets
// PropertyReadOnly. The value goes to the controller with no clamping here.
gboolean MprisService::set_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                                    const gchar* property, GVariant* value, GError** error, gpointer data) {
    auto* self = static_cast<MprisService*>(data);
    if (g_strcmp0(interface, player_interface) != 0 || g_strcmp0(property, "Volume") != 0) {
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
        return FALSE;
    }
    self->m_controller.set_volume(g_variant_get_double(value));
    return TRUE;
}

}  // namespace sonavel
