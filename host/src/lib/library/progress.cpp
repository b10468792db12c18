/*
 * Received byte counts are summed, and a sample is given out at most once per min_interval, with a
 * speed smoothed as a moving average. Samples are serialised to JSON, leaving out their sampling
 * time.
 */
#include "progress.hpp"

#include <algorithm>

namespace sonavel {

nlohmann::ordered_json to_json(const DownloadProgress& progress) {
    nlohmann::ordered_json payload;
    payload["downloaded_bytes"] = progress.downloaded_bytes;
    // An unknown total is sent as JSON null rather than omitted.
    payload["total_bytes"] = progress.total_bytes ? nlohmann::ordered_json(*progress.total_bytes) : nullptr;
    payload["bytes_per_sec"] = progress.bytes_per_sec;
    payload["done"] = progress.done;
    return payload;
}

ProgressMeter::ProgressMeter(std::optional<std::uint64_t> total, clock::time_point start)
    : m_total(total), m_last_time(start) {}

std::optional<DownloadProgress> ProgressMeter::add(std::uint64_t bytes, clock::time_point now) {
    m_downloaded += bytes;
    // A clock reading earlier than the last sample counts as zero elapsed, so it yields no sample
    // and never a negative rate.
    auto elapsed = std::max(now - m_last_time, clock::duration::zero());
    if (elapsed < min_interval) return std::nullopt;
    double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 0.001);
    double rate = static_cast<double>(m_downloaded - m_last_bytes) / seconds;
    // The first measured rate is taken as is, and later ones are blended. For example, speed 1000
    // and rate 2000 give 0.85*1000 + 0.15*2000 = 1150.
    m_speed = m_speed <= 0 ? rate : 0.85 * m_speed + 0.15 * rate;
    m_last_time = now;
    m_last_bytes = m_downloaded;
    return snapshot(now, false);
}

DownloadProgress ProgressMeter::finish(clock::time_point now) const { return snapshot(now, true); }

DownloadProgress ProgressMeter::snapshot(clock::time_point at, bool done) const {
    return DownloadProgress{m_downloaded, m_total, m_speed, done, at};
}

}  // namespace sonavel
