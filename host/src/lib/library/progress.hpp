#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace sonavel {

// One "sounds://download_progress" sample.
struct DownloadProgress {
    std::uint64_t downloaded_bytes = 0;
    std::optional<std::uint64_t> total_bytes;
    double bytes_per_sec = 0;
    bool done = false;
    std::chrono::steady_clock::time_point sampled_at;  // not sent; lets tests replay the smoothing
};

nlohmann::ordered_json to_json(const DownloadProgress& progress);

// Turns body chunks into samples no closer than 200 ms, the speed blending
// 15 % of each new rate into 85 % of the previous one.
class ProgressMeter {
public:
    using clock = std::chrono::steady_clock;
    static constexpr auto min_interval = std::chrono::milliseconds(200);

    ProgressMeter(std::optional<std::uint64_t> total, clock::time_point start);

    // Counts a received chunk; answers the sample when one is due.
    std::optional<DownloadProgress> add(std::uint64_t bytes, clock::time_point now);
    // The closing sample: everything counted, the last speed unchanged.
    DownloadProgress finish(clock::time_point now) const;

private:
    DownloadProgress snapshot(clock::time_point at, bool done) const;

    std::optional<std::uint64_t> m_total;
    std::uint64_t m_downloaded = 0;
    clock::time_point m_last_time;
    std::uint64_t m_last_bytes = 0;
    double m_speed = 0;
};

}  // namespace sonavel
