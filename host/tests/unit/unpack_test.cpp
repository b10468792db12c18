// Unpacking real ZIP files written by Python's zipfile, zip, bsdtar and by hand.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/sounds_status.hpp"
#include "core/temp_name.hpp"
#include "library/unpack.hpp"
#include "support/pack_server.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sonavel {
namespace {

// Loads a whole archive file into the PackBuffer that unpack_pack consumes.
PackBuffer load(const fs::path& path) {
    std::string bytes = testing::read_file(path);
    PackBuffer pack;
    pack.append(bytes);
    return pack;
}

// Builds one entry description for testing::make_zip. The method defaults to storing without
// compression.
json entry(const std::string& name, const std::string& text, const std::string& method = "stored") {
    return {{"name", name}, {"text", text}, {"method", method}};
}

// The data directory sits alone in a scratch directory, so anything written
// outside it shows up as a sibling.
class Unpack : public ::testing::Test {
protected:
    // The data directory lives inside scratch, so anything that escapes it appears as a sibling
    // there, which expect_nothing_outside detects.
    fs::path dest() const { return scratch.path() / "data"; }

    // Writes the archive described by the layout into the work directory, which is kept apart from
    // scratch so the archive itself is never mistaken for escaped output, and then unpacks it.
    Result<void> unpack_spec(const json& layout) {
        fs::path zip = work.path() / "pack.zip";
        testing::make_zip(zip, layout);
        return unpack_file(zip);
    }
    // The default StopFlag and the UINT64_MAX byte bound mean no stop and no size limit unless a
    // case sets them. dest is recreated before each unpack, because several tests remove it
    // between runs.
    Result<void> unpack_file(const fs::path& zip, const StopFlag& stop = {}, std::uint64_t max_bytes = UINT64_MAX) {
        fs::create_directories(dest());
        return unpack_pack(load(zip), dest(), stop, max_bytes);
    }
    std::string read(const std::string& relative) const { return testing::read_file(dest() / relative); }

    // Passes only when scratch holds data alone and no file under data carries a temporary name,
    // so a pass must leave no staging files behind.
    void expect_nothing_outside() const {
        std::vector<std::string> names;
        for (const auto& item : fs::directory_iterator(scratch.path())) names.push_back(item.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"data"});
        for (const auto& item : fs::recursive_directory_iterator(dest()))
            EXPECT_FALSE(is_temp_name(item.path().filename().string())) << item.path();
    }

    testing::TempDir work, scratch;
};

// Every method must round-trip the same 70000 bytes. The "zipfile" writer runs only four methods,
// so the xz and zstd comparisons below check against its stored copy instead.
TEST_F(Unpack, ReadsEveryCompressionMethod) {
    for (std::string method : {"stored", "deflate", "bzip2", "lzma", "xz", "zstd"}) {
        json layout = {{"entries", {{{"name", "sounds/" + method + ".mp3"}, {"size", 70000}, {"method", method}}}}};
        ASSERT_TRUE(unpack_spec(layout)) << method;
    }
    for (std::string method : {"stored", "deflate", "bzip2", "lzma"}) {
        json layout = {{"writer", "zipfile"},
                       {"entries", {{{"name", "sounds/zipfile/" + method}, {"size", 70000}, {"method", method}}}}};
        auto result = unpack_spec(layout);
        ASSERT_TRUE(result) << method << ": " << result.error().message;
    }
    std::string expected = read("sounds/stored.mp3");
    ASSERT_EQ(expected.size(), 70000u);
    for (std::string method : {"deflate", "bzip2", "lzma", "xz", "zstd"}) {
        EXPECT_EQ(read("sounds/" + method + ".mp3"), expected) << method;
        EXPECT_EQ(read("sounds/zipfile/" + (method == "xz" || method == "zstd" ? std::string("stored") : method)),
                  expected);
    }
    expect_nothing_outside();
}

TEST_F(Unpack, ReadsArchivesOfZipAndBsdtar) {
    testing::TempDir tree;
    tree.write("sounds/rain/thunder.mp3", std::string(50000, 't'));
    tree.write("sounds/silence.wav", "RIFF");
    fs::create_symlink("rain/thunder.mp3", tree.path() / "sounds/link.mp3");
    const std::pair<std::string, std::string> tools[] = {
        {"zip", "zip -q -r -y -9 {} sounds"},
        {"zip-bzip2", "zip -q -r -y -Z bzip2 {} sounds"},
        {"bsdtar", "bsdtar --format zip -cf {} sounds"},
        {"bsdtar-stored", "bsdtar --format zip --options zip:compression=store -cf {} sounds"},
    };
    for (const auto& [name, command] : tools) {
        fs::path zip = work.path() / (name + ".zip");
        std::string line = command;
        // The {} placeholder is replaced by the archive path before the command runs inside the
        // tree.
        line.replace(line.find("{}"), 2, zip.string());
        testing::run_in(tree.path(), line);
        // Clearing dest between tools keeps the files of an earlier archive from satisfying later
        // checks.
        fs::remove_all(dest());
        auto result = unpack_file(zip);
        ASSERT_TRUE(result) << name << ": " << result.error().message;
        EXPECT_EQ(read("sounds/rain/thunder.mp3"), std::string(50000, 't')) << name;
        // The link became a regular file holding its target's path.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest() / "sounds/link.mp3"))) << name;
        EXPECT_EQ(read("sounds/link.mp3"), "rain/thunder.mp3") << name;
        // The tree includes sounds/silence.wav, which the sentinel test shows is what makes
        // sounds_installed true.
        EXPECT_TRUE(sounds_installed(dest() / "sounds")) << name;
    }
    expect_nothing_outside();
}

// Names that leave the data directory, and names beside the library, which
// could replace the user's records: the failing pass puts nothing in place.
TEST_F(Unpack, RefusesNamesOutsideTheLibraryAndKeepsNothingOfThePass) {
    // The list mixes parent escapes, absolute, drive and UNC paths, an embedded NUL (the explicit
    // length of 10 keeps that byte), the record file at top level, and names outside the sounds
    // folder or naming the folder itself. Each one must reject the whole archive.
    const std::string bad_names[] = {"../x",
                                     "/abs",
                                     "C:\\x",
                                     std::string("sounds/a\0b", 10),
                                     "sounds/../../x",
                                     "\\\\server\\x",
                                     "sonavel.v1.json",
                                     "a/../b.wav",
                                     "docs/readme.txt",
                                     "sounds",
                                     "sounds/../sonavel.v1.json"};
    for (const auto& bad : bad_names) {
        fs::remove_all(dest());
        fs::create_directories(dest());
        // A record file is planted before each run so the test can see it survive untouched.
        std::ofstream(dest() / "sonavel.v1.json") << "{\"state\": 1}";
        json layout = {
            {"entries", {entry("sounds/before.mp3", "kept"), entry(bad, "evil"), entry("sounds/after.mp3", "no")}}};
        auto result = unpack_spec(layout);
        ASSERT_FALSE(result) << bad;
        EXPECT_EQ(result.error().message, "压缩包路径非法") << bad;
        EXPECT_FALSE(fs::exists(dest() / "sounds/before.mp3")) << bad;
        EXPECT_FALSE(fs::exists(dest() / "sounds/after.mp3")) << bad;
        EXPECT_EQ(read("sonavel.v1.json"), "{\"state\": 1}") << bad;
        expect_nothing_outside();
    }
    // The absolute name must not have been written at the real root either.
    EXPECT_FALSE(fs::exists("/abs"));
}

// Accepted names include a parent step that resolves back inside sounds, backslash separators for
// files and directories, a leading dot with doubled slashes, a name given as raw bytes without the
// UTF-8 flag, a UTF-8 name, and a symlink entry whose target points far outside.
TEST_F(Unpack, NamesResolveInsideAndDirectoriesUseEitherSeparator) {
    json layout = {{"entries",
                    {entry("a/../sounds/b.wav", "b"),
                     {{"name", "sounds/empty/"}, {"dir", true}},
                     {{"name", "sounds\\win\\"}, {"dir", true}},
                     entry("sounds\\rain\\x.mp3", "x"),
                     entry("./sounds//alarm.mp3", "alarm"),
                     {{"name_hex", "736f756e64732f636166822e6d7033"}, {"text", "cp437"}, {"utf8", false}},
                     entry("sounds/\xe9\x9b\xa8.mp3", "utf8"),
                     {{"name", "sounds/link.mp3"}, {"text", "../../../etc/passwd"}, {"link", true}}}}};
    auto result = unpack_spec(layout);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(read("sounds/b.wav"), "b");
    // The a/.. prefix is resolved away, not created as a directory.
    EXPECT_FALSE(fs::exists(dest() / "a"));
    EXPECT_TRUE(fs::is_directory(dest() / "sounds/empty"));
    EXPECT_TRUE(fs::is_directory(dest() / "sounds/win"));
    EXPECT_EQ(read("sounds/rain/x.mp3"), "x");
    EXPECT_EQ(read("sounds/alarm.mp3"), "alarm");
    EXPECT_EQ(read("sounds/caf\xc3\xa9.mp3"), "cp437");  // code page 437 decoded
    EXPECT_EQ(read("sounds/\xe9\x9b\xa8.mp3"), "utf8");
    // The link entry becomes a regular file that holds the target text, so its outside target is
    // never followed.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest() / "sounds/link.mp3")));
    EXPECT_EQ(read("sounds/link.mp3"), "../../../etc/passwd");
    expect_nothing_outside();
}

// Four reader failures are checked: an encrypted entry, a bad CRC, a truncated archive and a file
// that is no archive. Each must fail with a non-empty message other than the path error, and must
// leave its named file absent.
TEST_F(Unpack, ReaderFailuresCarryTheReadersText) {
    fs::path zip = work.path() / "secret.zip";
    testing::TempDir tree;
    tree.write("sounds/secret.mp3", "hidden");
    // zip -P writes a password-protected entry, and the unpack must fail on it.
    testing::run_in(tree.path(), "zip -q -P password " + zip.string() + " sounds/secret.mp3");

    json ok = {{"entries", {entry("sounds/one.mp3", std::string(5000, '1')), entry("sounds/two.mp3", "2")}}};
    json corrupt = ok;
    corrupt["corrupt_crc"] = true;
    json truncated = ok;
    truncated["truncate"] = 2000;
    testing::TempDir plain;
    auto junk = plain.write("junk.zip", "this is no zip archive at all");

    struct Case {
        std::string name;
        std::function<Result<void>()> run;
        std::string absent;
    };
    const Case cases[] = {
        {"encrypted", [&] { return unpack_file(zip); }, "sounds/secret.mp3"},
        {"corrupt checksum", [&] { return unpack_spec(corrupt); }, "sounds/one.mp3"},
        {"truncated", [&] { return unpack_spec(truncated); }, "sounds/one.mp3"},
        {"no zip", [&] { return unpack_file(junk); }, "sounds"},
    };
    for (const auto& c : cases) {
        fs::remove_all(dest());
        auto result = c.run();
        ASSERT_FALSE(result) << c.name;
        EXPECT_FALSE(result.error().message.empty()) << c.name;
        EXPECT_NE(result.error().message, "压缩包路径非法") << c.name;
        EXPECT_FALSE(fs::exists(dest() / c.absent)) << c.name << ": " << result.error().message;
        // The messages are printed so a run shows each reader's own text.
        std::cout << "[ reader ] " << c.name << ": " << result.error().message << "\n";
        expect_nothing_outside();
    }
}

// sounds/silence.wav acts as the sentinel. It decides sounds_installed and is written only after
// every other entry has succeeded.
TEST_F(Unpack, TheSentinelComesLastAndDecidesInstalled) {
    // Without the sentinel the library is not installed.
    ASSERT_TRUE(unpack_spec({{"entries", {entry("sounds/nature/river.mp3", "r")}}}));
    EXPECT_FALSE(sounds_installed(dest() / "sounds"));

    // The sentinel stands first in the archive, a later entry fails: no sentinel, nor anything else.
    fs::remove_all(dest());
    // The sentinel comes first and the bad path comes last, so writing in archive order would
    // leave the sentinel on disk. The test requires that nothing at all is left.
    json failing = {{"entries", {entry("sounds/silence.wav", "RIFF"), entry("sounds/a.mp3", "a"), entry("../x", "x")}}};
    ASSERT_FALSE(unpack_spec(failing));
    EXPECT_FALSE(fs::exists(dest() / "sounds/a.mp3"));
    EXPECT_FALSE(sounds_installed(dest() / "sounds"));

    // Written after everything else, even when it comes first.
    fs::remove_all(dest());
    ASSERT_TRUE(unpack_spec({{"entries", {entry("sounds/silence.wav", "RIFF"), entry("sounds/a.mp3", "a")}}}));
    EXPECT_TRUE(sounds_installed(dest() / "sounds"));
    // The sentinel's write time is no earlier than the other file's, even though it stands first
    // in the archive.
    EXPECT_LE(fs::last_write_time(dest() / "sounds/a.mp3"), fs::last_write_time(dest() / "sounds/silence.wav"));

    // An empty archive changes nothing.
    ASSERT_TRUE(unpack_spec({{"entries", json::array()}}));
    EXPECT_TRUE(sounds_installed(dest() / "sounds"));
}

// A reinstall overwrites the files the archive names and leaves a user's own file in the same
// folder alone.
TEST_F(Unpack, ReinstallRewritesNamedFilesAndKeepsOthers) {
    ASSERT_TRUE(
        unpack_spec({{"entries", {entry("sounds/silence.wav", "old"), entry("sounds/nature/river.mp3", "old")}}}));
    std::ofstream(dest() / "sounds/mine.txt") << "mine";
    ASSERT_TRUE(
        unpack_spec({{"entries", {entry("sounds/silence.wav", "new"), entry("sounds/nature/river.mp3", "new!")}}}));
    EXPECT_EQ(read("sounds/silence.wav"), "new");
    EXPECT_EQ(read("sounds/nature/river.mp3"), "new!");
    EXPECT_EQ(read("sounds/mine.txt"), "mine");
    expect_nothing_outside();
}

TEST_F(Unpack, OsFailuresCarryTheSystemText) {
    fs::create_directories(dest() / "sounds");
    // A plain file sits where sounds/nature must become a directory, so creating it fails in the
    // OS, and the message must end in " (os error N)".
    std::ofstream(dest() / "sounds/nature") << "a file where a folder should be";
    auto result = unpack_spec({{"entries", {entry("sounds/nature/river.mp3", "r")}}});
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error().message, ::testing::MatchesRegex(".+ \\(os error [0-9]+\\)")) << result.error().message;
}

// Bounds against archives that expand without end: each case fails before
// its bytes land, and nothing of the pass stays behind.
TEST_F(Unpack, BoundsWhatAnArchiveMayWrite) {
    // mib is 1 << 20, so 16 * mib is the 16 MiB bound passed to the bomb case, and 64 * mib is
    // four times that.
    const std::uint64_t mib = 1u << 20;
    struct Case {
        std::string name;
        json entries;
        std::uint64_t max_bytes;
        std::string error;  // a prefix of the failure text
    };
    const Case cases[] = {
        // 64 MiB of zeros in 64 KiB: more than the compiled-in bound allows.
        {"bomb",
         {entry("sounds/a.mp3", "a"), {{"name", "sounds/bomb.bin"}, {"zeros", 64 * mib}, {"method", "deflate"}}},
         16 * mib,
         "压缩包解压后超过 16 MiB 的上限"},
        // Declares more than any disk holds.
        {"declared",
         {entry("sounds/a.mp3", "a"),
          {{"name", "sounds/huge.bin"}, {"text", "x"}, {"declared_size", std::uint64_t{1} << 60}}},
         UINT64_MAX,
         "磁盘空间不足: 解压需要 "},
        // Declares 1000 bytes and expands to 8 MiB.
        {"liar",
         {entry("sounds/a.mp3", "a"),
          {{"name", "sounds/liar.bin"}, {"zeros", 8 * mib}, {"method", "deflate"}, {"declared_size", 1000}}},
         UINT64_MAX,
         "压缩包条目大于它声明的大小"},
    };
    // Each case runs on a fresh data directory. written sums the sizes of the regular files under
    // it and must stay zero, so not even the small first entry lands.
    for (const auto& c : cases) {
        fs::remove_all(dest());
        fs::path zip = work.path() / (c.name + ".zip");
        testing::make_zip(zip, {{"entries", c.entries}});
        auto result = unpack_file(zip, {}, c.max_bytes);
        ASSERT_FALSE(result) << c.name;
        EXPECT_TRUE(result.error().message.starts_with(c.error)) << c.name << ": " << result.error().message;
        EXPECT_FALSE(fs::exists(dest() / "sounds/a.mp3")) << c.name;
        std::uint64_t written = 0;
        for (const auto& item : fs::recursive_directory_iterator(dest()))
            if (item.is_regular_file()) written += item.file_size();
        EXPECT_EQ(written, 0u) << c.name;
        expect_nothing_outside();
    }
}

TEST_F(Unpack, AStopInsideALargeEntryLeavesNothing) {
    fs::path zip = work.path() / "large.zip";
    testing::make_zip(
        zip,
        {{"entries",
          {entry("sounds/a.mp3", "a"), {{"name", "sounds/large.bin"}, {"zeros", 8u << 20}, {"method", "deflate"}}}}});
    // Answers "go on" for the first entries' checks, then "stop" while the large one is copied.
    int polls = 0;
    // The flag answers false for its first four polls and true from the fifth on.
    auto result = unpack_file(zip, [&] { return ++polls > 4; });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "the installation was stopped");
    // Fewer than 20 polls in all shows the stop was checked while the 8 MiB entry was being
    // copied, not only between entries.
    EXPECT_LT(polls, 20) << "the stop was seen only after the entry";
    EXPECT_FALSE(fs::exists(dest() / "sounds/a.mp3"));
    EXPECT_FALSE(fs::exists(dest() / "sounds/large.bin"));
    expect_nothing_outside();
}

TEST_F(Unpack, NamesUpToTheFileSystemsLimitFit) {
    // 251 letters plus ".mp3" give a 255-byte final component, which is the per-name limit of many
    // common file systems.
    std::string longest = "sounds/" + std::string(251, 'a') + ".mp3";  // a 255-byte file name
    ASSERT_TRUE(unpack_spec({{"entries", {entry(longest, "long")}}}));
    EXPECT_EQ(read(longest), "long");
    expect_nothing_outside();
}

}  // namespace
}  // namespace sonavel
