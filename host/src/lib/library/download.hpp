#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/result.hpp"
#include "library/pack_buffer.hpp"
#include "library/progress.hpp"

namespace sonavel {

// Where the pack comes from and whom to trust besides the system's store.
struct DownloadSettings {
    // An error when the build's address could not be resolved: the install then fails with it.
    Result<std::string> url{std::string()};
    std::string extra_ca_pem;  // empty: the system's trust store only
    // The pack is held in memory: a body longer than this fails the download.
    std::uint64_t max_bytes = std::uint64_t{512} << 20;
    // A connection or transfer that moves no byte for this long fails, so a
    // silent server cannot keep the download running for ever.
    std::chrono::seconds stall_limit{60};
};

// "下载失败: 声音包超过 N MiB 的上限"
std::string pack_too_large(std::uint64_t max_bytes);

using ProgressSink = std::function<void(const DownloadProgress&)>;
// Polled during the transfer and the unpacking; true ends the install early.
using StopFlag = std::function<bool()>;

// One HTTPS GET of the pack into memory. Samples go to `progress` while the
// body arrives, then one with `done` once it has arrived completely.
Result<PackBuffer> download_pack(const DownloadSettings& settings, const ProgressSink& progress, const StopFlag& stop);

}  // namespace sonavel
