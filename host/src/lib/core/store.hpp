#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace sonavel {

// Runs a callback once after a delay, on the thread that owns the store service.
using Scheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

// JSON key-value stores for the page, one file each in the application-data
// directory, written back 100 ms after a change, on request, and at exit.
// A file that holds bytes but no JSON object is kept as a backup and the
// store opens empty ("unreadable_backup" names the backup).
// Used from one thread only.
class StoreService {
public:
    static constexpr std::chrono::milliseconds autosave_delay{100};

    StoreService(std::optional<std::filesystem::path> dir, Scheduler scheduler);

    // One command of the store family ("load", "get", …) with its JSON arguments.
    Result<nlohmann::json> call(std::string_view command, const nlohmann::json& args);
    // Closes a store handle, writing what it still owes to disk.
    Result<void> close(std::int64_t rid);
    // Writes every store with unsaved changes; the exit step.
    void save_all();

    // The exact text a store is written as.
    static std::string serialize(const nlohmann::json& entries);

private:
    struct OpenStore {
        std::filesystem::path path;
        nlohmann::json entries = nlohmann::json::object();
        bool dirty = false;
        std::uint64_t generation = 0;
        // The backup's file name when the file held bytes that were no store.
        std::optional<std::string> unreadable_backup;
    };

    Result<nlohmann::json> load(const nlohmann::json& args);
    Result<OpenStore*> lookup(const nlohmann::json& args);
    Result<void> save(OpenStore& store);
    void changed(std::int64_t rid, OpenStore& store);
    Result<std::filesystem::path> file_path(const nlohmann::json& args) const;

    std::optional<std::filesystem::path> m_dir;
    Scheduler m_scheduler;
    std::map<std::int64_t, OpenStore> m_stores;
    std::int64_t m_next_rid = 1;
};

// Reads a store file: a missing file is an empty store; anything that is not
// a JSON object is an error, and the file is left as it is.
Result<nlohmann::json> read_store_file(const std::filesystem::path& path);

// A store file's bytes, none when it is missing; refuses anything but a regular file.
Result<std::optional<std::string>> read_store_bytes(const std::filesystem::path& path);
Result<nlohmann::json> parse_store_text(std::string_view text, const std::string& name);

// Copies the bytes of an unreadable store file beside it, as
// "<name>.unreadable-YYYYMMDD-HHMMSS" (then "-2", "-3"… within the same second),
// created exclusively so that no earlier backup is ever replaced. Returns the
// backup's file name.
Result<std::string> keep_unreadable_store(const std::filesystem::path& path, std::string_view bytes,
                                          std::chrono::system_clock::time_point now);

}  // namespace sonavel
