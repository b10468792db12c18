#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "handle.hpp"

namespace sonavel {

struct AssetFile {
    unique_fd fd;
    std::uint64_t size = 0;
    std::string mime;
};

// An HTTP status for a request that gets no file.
struct AssetRefusal {
    int status;
};

using AssetAnswer = std::variant<AssetFile, AssetRefusal>;

// `encoded_path` is what follows "asset://localhost/": one percent-encoded
// absolute path. Only regular files whose real path lies inside the real
// `root` are opened, so "..", encoded "..", and links that leave it are refused;
// below `root`/sounds, which may itself be a link, inside that folder's real path.
// Opening never blocks (a FIFO is refused, not waited on), but it touches the
// disk: call it off the main thread.
AssetAnswer open_asset_request(std::string_view encoded_path, const std::filesystem::path& root);

}  // namespace sonavel
