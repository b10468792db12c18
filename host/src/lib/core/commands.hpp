#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "core/bridge.hpp"
#include "core/events.hpp"
#include "core/lifeline.hpp"
#include "core/store.hpp"
#include "library/download.hpp"

namespace sonavel {

class Platform;

// What the commands reach. Commands read it from their threads: `stores` is
// the store thread's alone, `events` and `platform` the main thread's; the
// rest is fixed or atomic.
struct CommandContext {
    std::optional<std::filesystem::path> app_data;
    DownloadSettings pack;
    StoreService& stores;
    EventHub& events;
    Platform& platform;
    // Set at shutdown: a running install stops instead of holding up the exit.
    const std::atomic<bool>& stopping;
    // Closed when the application goes: a worker still blocked then (quit does
    // not wait for it) reaches nothing of it afterwards.
    std::shared_ptr<Lifeline> lifeline = std::make_shared<Lifeline>();
};

// Every command the host implements: the one place a new command goes.
std::span<const Command> command_table();

}  // namespace sonavel
