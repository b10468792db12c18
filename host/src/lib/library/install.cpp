#include "install.hpp"

#include "core/sounds_status.hpp"
#include "library/pack_settings.hpp"
#include "library/staged_file.hpp"
#include "library/unpack.hpp"

namespace sonavel {

DownloadSettings compiled_pack_settings() {
    return DownloadSettings{std::string(pack_settings::url), std::string(pack_settings::extra_ca_pem)};
}

Result<nlohmann::ordered_json> install_sounds(const DownloadSettings& settings,
                                              const std::optional<std::filesystem::path>& app_data,
                                              const InstallHooks& hooks) {
    auto pack = download_pack(settings, hooks.progress, hooks.stop);
    if (!pack) return pack.error();
    if (!app_data) return fail("unknown path");
    std::error_code ec;
    std::filesystem::create_directories(*app_data, ec);
    if (ec) return os_error(ec.value());
    if (auto unpacked = unpack_pack(*pack, *app_data, hooks.stop); !unpacked) return unpacked.error();
    return sounds_status(app_data);
}

}  // namespace sonavel
