/*
 * Exercises StoreService, which keeps named JSON records, each in one file under a data directory,
 * and answers commands given as a name plus JSON arguments. `load` returns a handle (`rid`), and
 * later commands address the record through it. Each `set` hands a 100 ms task to the scheduler
 * passed at construction. ManualClock collects those tasks so a test decides when they run, while
 * `save` and `save_all` write at once. The tests cover unparsable, too deep, non-regular and
 * linked files, and call `read_store_file` and `keep_unreadable_store` directly.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <vector>

#include "core/store.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sonavel {
namespace {

// Holds scheduled callbacks until the test runs them.
struct ManualClock {
    // Each scheduled delay with its task, in the order they were scheduled; tests check both the
    // count and the delays.
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    // The returned scheduler captures `this`, so the clock must outlive every StoreService built
    // from it; each test declares the clock first.
    Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> task) {
            pending.emplace_back(delay, std::move(task));
        };
    }
    void run_all() {
        // Moving the list out first means a task that schedules again adds to a fresh list and
        // waits for the next run_all. Clearing is still needed because a moved-from vector's
        // contents are unspecified.
        auto due = std::move(pending);
        pending.clear();
        for (auto& [delay, task] : due) task();
    }
};

// Turns a failed command into a test failure that shows its message, then returns null JSON so the
// test can go on.
json call(StoreService& stores, std::string_view command, const json& args) {
    auto result = stores.call(command, args);
    EXPECT_TRUE(result) << command << ": " << (result ? "" : result.error().message);
    return result ? *result : json();
}

// The exact bytes that save writes: two-space indent, keys sorted at every depth, no trailing
// newline. The single-precision volume is written with enough digits to read back as the same
// double.
const char* const expected_file = R"({
  "state": {
    "globalVolume": 0.6,
    "mix": [
      {
        "soundId": "nature_river",
        "trackId": "b7",
        "volume": 0.07999999821186066
      }
    ],
    "presets": [],
    "version": 1
  }
})";

TEST(Store, WritesPrettySortedJsonThatRoundTripsNumbers) {
    testing::TempDir dir;
    ManualClock clock;
    StoreService stores(dir.path(), clock.scheduler());
    auto rid = call(stores, "load", {{"path", "sonavel.v1.json"}});
    // As the page sends it: members out of order, a single-precision volume.
    auto record = json::parse(
        R"({"version":1,"presets":[],"mix":[{"volume":0.07999999821186066,"trackId":"b7","soundId":"nature_river"}],"globalVolume":0.6})");
    call(stores, "set", {{"rid", rid}, {"key", "state"}, {"value", record}});
    call(stores, "save", {{"rid", rid}});
    // The record was set with its members out of order, and the file holds them sorted.
    EXPECT_EQ(testing::read_file(dir.path() / "sonavel.v1.json"), expected_file);

    // A second service reads back exactly what was set.
    StoreService again(dir.path(), clock.scheduler());
    auto rid2 = call(again, "load", {{"path", "sonavel.v1.json"}});
    // get answers a pair [value, found], so a stored null and a missing key (as on the next line)
    // can be told apart.
    EXPECT_EQ(call(again, "get", {{"rid", rid2}, {"key", "state"}}), json::array({record, true}));
    EXPECT_EQ(call(again, "get", {{"rid", rid2}, {"key", "nothing"}}), json::array({nullptr, false}));
    EXPECT_EQ(call(again, "load", {{"path", "sonavel.v1.json"}}), rid2);  // one handle per file
}

TEST(Store, WritesOnceAfterTheLastOfABurstAndAtExit) {
    testing::TempDir dir;
    ManualClock clock;
    StoreService stores(dir.path(), clock.scheduler());
    fs::path file = dir.path() / "s.json";
    auto rid = call(stores, "load", {{"path", "s.json"}});
    for (int i = 1; i <= 3; ++i) call(stores, "set", {{"rid", rid}, {"key", "n"}, {"value", i}});
    // Each of the three sets schedules its own 100 ms timer, and nothing reaches the disk before
    // one of them runs.
    ASSERT_EQ(clock.pending.size(), 3u);
    for (auto& [delay, task] : clock.pending) EXPECT_EQ(delay, std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(file));
    clock.run_all();  // only the newest of the three timers writes
    EXPECT_EQ(testing::read_file(file), "{\n  \"n\": 3\n}");

    fs::remove(file);
    // The file is removed so that any second write would show; the timers run again with no change
    // in between.
    clock.run_all();
    EXPECT_FALSE(fs::exists(file));  // nothing changed since, nothing written

    call(stores, "set", {{"rid", rid}, {"key", "n"}, {"value", 4}});
    stores.save_all();  // the exit step, before the timer fired
    EXPECT_EQ(testing::read_file(file), "{\n  \"n\": 4\n}");
    // No directory litter from the temporary files.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// A record that cannot be parsed loses nothing: its bytes stay in a backup
// beside it, and the session's changes go to a fresh record.
TEST(Store, AnUnparsableFileIsKeptAsABackupAndAFreshRecordSaved) {
    std::string full = R"({"state": {"version": 1, "presets": [{"id": "p", "name": "晨雨"}]}})";
    // The cases are a truncated record, a lone surrogate escape, a top-level array, stray leading
    // bytes, an empty file and 60 000 nested arrays.
    std::string deep = R"({"state": )" + std::string(60000, '[') + std::string(60000, ']') + "}";
    for (const std::string& corrupt : {full.substr(0, full.size() - 3), std::string(R"({"state": {"name": "\ud800"}})"),
                                       std::string("[1, 2]"), std::string("\xff\xfe{}"), std::string(""), deep}) {
        testing::TempDir dir;
        ManualClock clock;
        StoreService stores(dir.path(), clock.scheduler());
        auto file = dir.write("sonavel.v1.json", corrupt);
        auto rid = call(stores, "load", {{"path", "sonavel.v1.json"}});
        // unreadable_backup names the copy made while loading. The record starts empty, as the
        // length check shows, and the original file is not touched yet.
        auto backup = call(stores, "unreadable_backup", {{"rid", rid}});
        ASSERT_TRUE(backup.is_string()) << corrupt.substr(0, 40);
        std::string name = backup.get<std::string>();
        EXPECT_TRUE(name.starts_with("sonavel.v1.json.unreadable-")) << name;
        EXPECT_EQ(testing::read_file(dir.path() / name), corrupt);
        EXPECT_EQ(call(stores, "length", {{"rid", rid}}), 0);
        EXPECT_EQ(testing::read_file(file), corrupt);  // untouched until the session writes

        call(stores, "set", {{"rid", rid}, {"key", "state"}, {"value", 2}});
        clock.run_all();
        // Once the timer runs, the session's record replaces the file, and the backup still holds
        // the old bytes.
        EXPECT_EQ(testing::read_file(file), "{\n  \"state\": 2\n}");
        EXPECT_EQ(testing::read_file(dir.path() / name), corrupt);
        // Read again, the fresh record is an ordinary one.
        StoreService next(dir.path(), clock.scheduler());
        auto again = call(next, "load", {{"path", "sonavel.v1.json"}});
        // The rewritten file parses, so this load makes no backup and reports null.
        EXPECT_EQ(call(next, "unreadable_backup", {{"rid", again}}), nullptr);
        EXPECT_EQ(call(next, "get", {{"rid", again}, {"key", "state"}}), json::array({2, true}));
    }
}

TEST(Store, BackupsAreNeverOverwritten) {
    testing::TempDir dir;
    auto file = dir.path() / "s.json";
    auto now = std::chrono::system_clock::now();
    std::vector<std::string> names;
    for (const char* bytes : {"first", "second", "third"}) {
        // All three calls use the same path and the same time, so their names collide. Each later
        // copy takes the first name plus `-2`, then `-3`.
        auto kept = keep_unreadable_store(file, bytes, now);
        ASSERT_TRUE(kept) << kept.error().message;
        names.push_back(*kept);
    }
    EXPECT_EQ(names[1], names[0] + "-2");
    EXPECT_EQ(names[2], names[0] + "-3");
    EXPECT_EQ(testing::read_file(dir.path() / names[0]), "first");
    EXPECT_EQ(testing::read_file(dir.path() / names[2]), "third");
    // A link planted at the next name is not followed, nor replaced.
    auto planted = dir.write("victim", "v");
    // A link sits at the `-4` name, so the fourth copy goes to `-5` and the link's target keeps
    // its content.
    fs::create_symlink(planted, dir.path() / (names[0] + "-4"));
    auto kept = keep_unreadable_store(file, "fourth", now);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, names[0] + "-5");
    EXPECT_EQ(testing::read_file(planted), "v");
}

// No backup, no fresh record: a store that cannot be kept stays the only copy.
TEST(Store, AnUnparsableFileThatCannotBeBackedUpIsNeverOverwritten) {
    // Root ignores directory permission bits, so the backup would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into a read-only directory";
    testing::TempDir dir;
    ManualClock clock;
    auto file = dir.write("sonavel.v1.json", "{broken");
    // Without write permission on the directory no backup can be created. Permissions are restored
    // before any assertion, so the temporary directory can still be removed if one fails.
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    StoreService stores(dir.path(), clock.scheduler());
    auto loaded = stores.call("load", {{"path", "sonavel.v1.json"}});
    fs::permissions(dir.path(), fs::perms::owner_all);
    // The load fails outright rather than handing out an empty record that a later save could
    // write over the only copy.
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message.starts_with("failed to keep the unreadable store file"))
        << loaded.error().message;
    EXPECT_EQ(testing::read_file(file), "{broken");
}

TEST(Store, RefusesNamesThatAreNotPlainFileNames) {
    testing::TempDir dir;
    ManualClock clock;
    // The data directory does not exist. Every name here has a separator, is a parent or current
    // directory, is absolute or empty, or contains a backslash, and each one is refused.
    StoreService stores(dir.path() / "data", clock.scheduler());
    for (const char* name : {"../x.json", "a/b.json", "/etc/passwd", "..", ".", "", "a\\b.json"}) {
        auto loaded = stores.call("load", {{"path", name}});
        EXPECT_FALSE(loaded) << name;
    }
    EXPECT_FALSE(stores.call("load", {{"path", 3}}));
    EXPECT_FALSE(stores.call("get", {{"rid", 99}, {"key", "k"}}));
    // With no data directory at all, a load fails with `unknown path`.
    StoreService homeless(std::nullopt, clock.scheduler());
    EXPECT_EQ(homeless.call("load", {{"path", "s.json"}}).error().message, "unknown path");
}

TEST(Store, TheRestOfTheFamily) {
    testing::TempDir dir;
    ManualClock clock;
    StoreService stores(dir.path(), clock.scheduler());
    // get_store looks up the handle without loading: null before the first load, the same rid
    // after it.
    EXPECT_EQ(call(stores, "get_store", {{"path", "s.json"}}), nullptr);
    auto rid = call(stores, "load", {{"path", "s.json"}});
    EXPECT_EQ(call(stores, "get_store", {{"path", "s.json"}}), rid);
    call(stores, "set", {{"rid", rid}, {"key", "b"}, {"value", 2}});
    call(stores, "set", {{"rid", rid}, {"key", "a"}, {"value", "x"}});
    // keys, values and entries come out in key order, `a` before `b`, even though `b` was set
    // first.
    EXPECT_EQ(call(stores, "keys", {{"rid", rid}}), json::parse(R"(["a","b"])"));
    EXPECT_EQ(call(stores, "values", {{"rid", rid}}), json::parse(R"(["x",2])"));
    EXPECT_EQ(call(stores, "entries", {{"rid", rid}}), json::parse(R"([["a","x"],["b",2]])"));
    EXPECT_EQ(call(stores, "length", {{"rid", rid}}), 2);
    EXPECT_EQ(call(stores, "has", {{"rid", rid}, {"key", "a"}}), true);
    // delete reports whether the key was present, so the second call returns false.
    EXPECT_EQ(call(stores, "delete", {{"rid", rid}, {"key", "a"}}), true);
    EXPECT_EQ(call(stores, "delete", {{"rid", rid}, {"key", "a"}}), false);
    // The file now holds only `b`. clear empties the record in memory, and reload reads the file
    // back, giving one entry.
    call(stores, "save", {{"rid", rid}});
    call(stores, "clear", {{"rid", rid}});
    EXPECT_EQ(call(stores, "length", {{"rid", rid}}), 0);
    call(stores, "reload", {{"rid", rid}});  // back to what the file holds
    EXPECT_EQ(call(stores, "length", {{"rid", rid}}), 1);
    // After close, the rid is refused by every command.
    ASSERT_TRUE(stores.close(rid.get<std::int64_t>()));
    EXPECT_FALSE(stores.call("length", {{"rid", rid}}));
}

// 60 000 nested arrays in 120 KB crashed every launch: copying or writing
// them exhausts the stack. Such a record is unreadable like a broken one.
TEST(Store, ARecordNestedTooDeeplyIsUnreadable) {
    testing::TempDir dir;
    std::string deep = R"({"state": )" + std::string(60000, '[') + std::string(60000, ']') + "}";
    auto file = dir.write("sonavel.v1.json", deep);
    // The limit is 64 levels, and the message names the file by its file name only, not its full
    // path.
    auto read = read_store_file(file);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, "failed to parse store file sonavel.v1.json: nested deeper than 64 levels");
    // A truncated record, a top-level array and a bare string all fail with the same message.
    for (const char* corrupt : {"{\"state\": {\"version\": 1,", "[1, 2]", "\"text\""})
        EXPECT_EQ(read_store_file(dir.write("sonavel.v1.json", corrupt)).error().message,
                  "failed to parse store file sonavel.v1.json: not a JSON object");
}

// A store file that is a link the user made stays a link; its target is
// replaced from beside it.
TEST(Store, SavesThroughALink) {
    testing::TempDir dir, elsewhere;
    auto target = elsewhere.write("records/mine.json", R"({"state": 1})");
    // The store name is a link to a file in another directory.
    fs::create_symlink(target, dir.path() / "sonavel.v1.json");
    ManualClock clock;
    StoreService stores(dir.path(), clock.scheduler());
    auto rid = call(stores, "load", {{"path", "sonavel.v1.json"}});
    EXPECT_EQ(call(stores, "get", {{"rid", rid}, {"key", "state"}}), json::array({1, true}));
    call(stores, "set", {{"rid", rid}, {"key", "state"}, {"value", 2}});
    call(stores, "save", {{"rid", rid}});
    // The link is kept and its target gets the new record. Each directory holds one entry
    // afterwards, so no temporary file is left beside the link or beside the target.
    EXPECT_TRUE(fs::is_symlink(dir.path() / "sonavel.v1.json"));
    EXPECT_EQ(testing::read_file(target), "{\n  \"state\": 2\n}");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1);
}

// The store is read on the main thread: a FIFO in the file's place must not
// hold it until someone writes (checked in a child that an alarm ends).
TEST(Store, AFileThatIsNotRegularIsUnreadableAtOnce) {
    testing::TempDir dir;
    // A FIFO and a directory stand where store files would be.
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.json").c_str(), 0600), 0);
    fs::create_directory(dir.path() / "folder.json");
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        StoreService stores(dir.path(), [](auto, auto) {});
        for (const char* name : {"fifo.json", "folder.json"}) {
            auto loaded = stores.call("load", {{"path", name}});
            // Exit status 2 marks a load that succeeded or failed with any other message.
            if (loaded ||
                loaded.error().message != "failed to read store file " + std::string(name) + ": not a regular file")
                ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A normal exit shows neither load blocked, and status 0 shows both failed with the expected
    // message.
    ASSERT_TRUE(WIFEXITED(status)) << "the read waited for a writer";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace sonavel
