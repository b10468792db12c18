#include "install.hpp"

#include <mutex>

#include "core/errors.hpp"
#include "core/leftovers.hpp"
#include "core/sounds_status.hpp"
#include "core/trace_marks.hpp"
#include "library/pack_address.hpp"
#include "library/pack_settings.hpp"
#include "library/unpack.hpp"

namespace sonavel {

DownloadSettings compiled_pack_settings() {
    // Resolved at start: once an upgrade replaces the running executable, its path reads "… (deleted)".
    return DownloadSettings{resolve_pack_url(pack_settings::url, executable_path()),
                            std::string(pack_settings::extra_ca_pem), pack_settings::max_bytes,
                            std::chrono::seconds(pack_settings::stall_seconds)};
}

Result<nlohmann::ordered_json> install_sounds(const DownloadSettings& settings,
                                              const std::optional<std::filesystem::path>& app_data,
                                              const InstallHooks& hooks) {
    trace_mark("install begins");
    auto pack = download_pack(settings, hooks.progress, hooks.stop);
    if (!pack) return pack.error();
    trace_mark("install downloaded");
    if (!app_data) return unknown_path();
    // One unpacking at a time: the clean-up before it would take another's staged files.
    static std::mutex unpacking;
    std::lock_guard lock(unpacking);
    std::error_code ec;
    std::filesystem::create_directories(*app_data, ec);
    if (ec) return os_error(ec);
    remove_library_leftovers(*app_data);
    // Sound files hardly compress: an archive that expands to many times the
    // largest pack is a bomb, whatever room the disk has.
    std::uint64_t max_unpacked = settings.max_bytes > UINT64_MAX / 4 ? UINT64_MAX : settings.max_bytes * 4;
    if (auto unpacked = unpack_pack(*pack, *app_data, hooks.stop, max_unpacked); !unpacked) return unpacked.error();
    trace_mark("install unpacked");
    return sounds_status(app_data);
}

}  // namespace sonavel
