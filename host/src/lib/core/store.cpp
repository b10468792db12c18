/*
 * Serves the page's key-value stores, each a JSON object kept in one file in the store directory.
 * load reads a file into memory under an integer handle (rid), and later commands act on that
 * handle's entries. Changes mark the store dirty and schedule a delayed autosave through the
 * injected scheduler. save, close and save_all write at once through write_file_atomically. A file
 * that parses badly is copied to a timestamped backup before a fresh record may replace it.
 */
#include "store.hpp"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "atomic_file.hpp"
#include "errors.hpp"
#include "handle.hpp"
#include "json_limits.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sonavel {
namespace {

Result<std::string> string_arg(const json& args, const char* name) {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return missing_argument("string", name);
    return it->get<std::string>();
}

// Refuses names that could leave or denote the directory: empty, ".", "..", any slash or
// backslash, and an embedded NUL.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace

// Yields no value for a missing file, the whole content for a regular file, and an error
// otherwise.
Result<std::optional<std::string>> read_store_bytes(const fs::path& path) {
    std::string name = path.filename().string();
    // Never waits: a FIFO in the file's place is refused, not read from.
    unique_fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // A missing file is not an error; callers treat it as an empty store.
    if (!fd && errno == ENOENT) return std::optional<std::string>();
    if (!fd) return fail("failed to read store file " + name + ": " + os_error(errno).message);
    struct stat info {};
    // O_NONBLOCK only keeps open() from waiting on a FIFO. This check then refuses the FIFO and
    // any other non-regular file.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("failed to read store file " + name + ": not a regular file");
    std::string text;
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        // A read interrupted by a signal is retried, and 0 marks the end of the file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("failed to read store file " + name + ": " + os_error(errno).message);
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(text));
}

Result<json> parse_store_text(std::string_view text, const std::string& name) {
    // Too deep is as unreadable as broken: the file stays as it is.
    if (!within_json_depth(text)) return fail("failed to parse store file " + name + ": " + too_deep_text());
    // Parsing throws nothing; broken text yields a discarded value. Valid JSON that is not an
    // object, such as an array, is refused too.
    json parsed = json::parse(text, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return fail("failed to parse store file " + name + ": not a JSON object");
    return parsed;
}

Result<json> read_store_file(const fs::path& path) {
    auto text = read_store_bytes(path);
    if (!text) return text.error();
    // A missing file reads as an empty object.
    if (!*text) return json::object();
    return parse_store_text(**text, path.filename().string());
}

Result<std::string> keep_unreadable_store(const fs::path& path, std::string_view bytes,
                                          std::chrono::system_clock::time_point now) {
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The backup name takes the form "<name>.unreadable-YYYYmmdd-HHMMSS" in local time.
    std::string base = path.filename().string() + ".unreadable-" + stamp;
    // Created, never replaced: an older backup of the same second keeps its bytes.
    for (int n = 1; n <= 100; ++n) {
        std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        fs::path target = path.parent_path() / name;
        unique_fd fd(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd && errno == EEXIST) continue;
        if (!fd) return fail("failed to keep the unreadable store file as " + name + ": " + os_error(errno).message);
        std::string_view rest = bytes;
        int error = 0;
        while (!rest.empty() && error == 0) {
            ssize_t n_written = ::write(fd.get(), rest.data(), rest.size());
            // Partial writes continue from where they stopped.
            if (n_written < 0 && errno == EINTR) continue;
            if (n_written < 0) error = errno;
            else rest.remove_prefix(static_cast<std::size_t>(n_written));
        }
        // fsync runs before success is reported, so the copy is on disk before the page may
        // replace the original.
        if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
        if (error != 0) {
            // Half a copy is no backup: the original stays the only one, untouched.
            ::unlink(target.c_str());
            return fail("failed to keep the unreadable store file as " + name + ": " + os_error(error).message);
        }
        return name;
    }
    // Reached only when all 100 names for this second are taken.
    return fail("failed to keep the unreadable store file: too many backups named " + base);
}

StoreService::StoreService(std::optional<fs::path> dir, Scheduler scheduler)
    : m_dir(std::move(dir)), m_scheduler(std::move(scheduler)) {}

std::string StoreService::serialize(const json& entries) {
    // json's objects keep their members sorted by name.
    return entries.dump(2, ' ', false, json::error_handler_t::replace);
}

Result<fs::path> StoreService::file_path(const json& args) const {
    auto name = string_arg(args, "path");
    if (!name) return name.error();
    if (!is_plain_file_name(*name)) return fail("store file name must be a plain file name: " + *name);
    if (!m_dir) return unknown_path();
    return *m_dir / *name;
}

Result<json> StoreService::load(const json& args) {
    auto path = file_path(args);
    if (!path) return path.error();
    // Loading an already open path returns its existing handle. Both callers then share one set of
    // entries, and the file is not read again.
    for (auto& [rid, store] : m_stores)
        if (store.path == *path) return json(rid);
    // A file that cannot be read at all is left alone and the load fails: the
    // page then never writes over it.
    auto text = read_store_bytes(*path);
    if (!text) return text.error();
    OpenStore opened;
    opened.path = *path;
    if (*text) {
        auto entries = parse_store_text(**text, path->filename().string());
        if (entries) {
            opened.entries = std::move(*entries);
        } else {
            // Read but not understood: its bytes go to a backup beside it, and
            // the session starts a fresh record that may replace the file.
            auto backup = keep_unreadable_store(*path, **text, std::chrono::system_clock::now());
            // Without a backup the load fails, so the unreadable file is never replaced uncopied.
            if (!backup) return backup.error();
            opened.unreadable_backup = std::move(*backup);
        }
    }
    // Handles grow by one per load and are not reused while the service lives.
    std::int64_t rid = m_next_rid++;
    m_stores.emplace(rid, std::move(opened));
    return json(rid);
}

Result<StoreService::OpenStore*> StoreService::lookup(const json& args) {
    auto it = args.find("rid");
    if (it == args.end() || !it->is_number_integer()) return fail("missing store handle 'rid'");
    auto found = m_stores.find(it->get<std::int64_t>());
    if (found == m_stores.end()) return fail("store handle is not open");
    return &found->second;
}

Result<void> StoreService::save(OpenStore& store) {
    // dirty is cleared only after a successful write. A failed save leaves it set for a later
    // autosave, close or save_all.
    auto written = write_file_atomically(store.path, serialize(store.entries));
    if (!written)
        return fail("failed to write store file " + store.path.filename().string() + ": " + written.error().message);
    store.dirty = false;
    return {};
}

void StoreService::changed(std::int64_t rid, OpenStore& store) {
    store.dirty = true;
    // The generation tags this change. A scheduled save carrying an older generation does nothing.
    std::uint64_t generation = ++store.generation;
    // Each change restarts the delay: only the last of a burst writes.
    m_scheduler(autosave_delay, [this, rid, generation] {
        auto it = m_stores.find(rid);
        // Autosave errors are dropped, and the store stays dirty.
        if (it != m_stores.end() && it->second.generation == generation && it->second.dirty) (void)save(it->second);
    });
}

Result<json> StoreService::call(std::string_view command, const json& args) {
    if (!args.is_object()) return fail("store arguments must be an object");
    if (command == "load") return load(args);
    if (command == "get_store") {
        // get_store never opens a file; it returns the handle of an already loaded path, or null.
        auto path = file_path(args);
        if (!path) return path.error();
        for (auto& [rid, store] : m_stores)
            if (store.path == *path) return json(rid);
        return json(nullptr);
    }

    auto found = lookup(args);
    if (!found) return found.error();
    OpenStore& store = **found;
    // lookup has already checked that rid is present and an integer.
    std::int64_t rid = args["rid"].get<std::int64_t>();
    json& entries = store.entries;

    if (command == "save") {
        auto saved = save(store);
        if (!saved) return saved.error();
        return json(nullptr);
    }
    if (command == "length") return json(entries.size());
    if (command == "unreadable_backup") return store.unreadable_backup ? json(*store.unreadable_backup) : json(nullptr);
    if (command == "keys" || command == "values" || command == "entries") {
        json list = json::array();
        // Entries come in key order, since json objects keep members sorted.
        for (auto& [key, value] : entries.items()) {
            if (command == "keys") list.push_back(key);
            else if (command == "values") list.push_back(value);
            else list.push_back(json::array({key, value}));
        }
        return list;
    }
    // clear and reset act alike: both empty the store and schedule a save.
    if (command == "clear" || command == "reset") {
        entries = json::object();
        changed(rid, store);
        return json(nullptr);
    }
    if (command == "reload") {
        // Unsaved changes are discarded. A missing file becomes an empty store, and an unreadable
        // one fails without a backup.
        auto fresh = read_store_file(store.path);
        if (!fresh) return fresh.error();
        entries = std::move(*fresh);
        // With dirty cleared, a pending autosave finds nothing to write.
        store.dirty = false;
        return json(nullptr);
    }

    auto key = string_arg(args, "key");
    if (!key) return key.error();
    if (command == "get") {
        auto it = entries.find(*key);
        // Replies [value, true] or [null, false], so a stored null is told apart from a missing
        // key.
        return it == entries.end() ? json::array({nullptr, false}) : json::array({*it, true});
    }
    if (command == "has") return json(entries.contains(*key));
    if (command == "delete") {
        bool existed = entries.erase(*key) > 0;
        // Only a real removal counts as a change.
        if (existed) changed(rid, store);
        return json(existed);
    }
    if (command == "set") {
        auto value = args.find("value");
        // A missing value stores null.
        entries[*key] = value == args.end() ? json(nullptr) : *value;
        changed(rid, store);
        return json(nullptr);
    }
    return fail("unknown store command " + std::string(command));
}

Result<void> StoreService::close(std::int64_t rid) {
    auto it = m_stores.find(rid);
    if (it == m_stores.end()) return fail("store handle is not open");
    Result<void> saved;
    // Pending changes are written first. The handle is removed even if that write fails, and the
    // write's error is returned.
    if (it->second.dirty) saved = save(it->second);
    m_stores.erase(it);
    return saved;
}

// Writes every dirty store and ignores write errors; all handles stay open.
void StoreService::save_all() {
    for (auto& [rid, store] : m_stores)
        if (store.dirty) (void)save(store);
}

}  // namespace sonavel
