/*
 * Exercises five small library helpers with table-driven cases: entry-name sanitising, HTTP reason
 * phrases, a progress meter's sampling and smoothed speed, resolution of $ORIGIN pack addresses,
 * and a block-based pack buffer. Each table pairs an input with a literal expected result, so the
 * rows act as the specification of what is accepted, refused or rewritten. The tests share no
 * state, and the progress meter is driven with explicit time points rather than the real clock,
 * which keeps its 200 ms gate and its rates exact.
 */
#include <gtest/gtest.h>

#include "library/entry_name.hpp"
#include "library/http_status.hpp"
#include "library/pack_address.hpp"
#include "library/pack_buffer.hpp"
#include "library/progress.hpp"

using namespace std::chrono_literals;

namespace sonavel {
namespace {

using Parts = std::vector<std::string>;

// The rows give the rules: both slash kinds separate parts, "." and empty parts vanish, and ".."
// removes the part before it. Climbing above the start, a leading separator, a one-letter drive
// prefix or an embedded NUL byte gives nullopt. "a:b" is refused as a drive-relative name, while
// "ab:c" stays one part and "..." is an ordinary name.
TEST(EntryName, SanitisedOrRefused) {
    struct Case {
        std::string name;
        std::optional<Parts> parts;
    };
    const Case cases[] = {
        {"sounds/nature/river.mp3", Parts{"sounds", "nature", "river.mp3"}},
        {"sounds\\rain\\thunder.mp3", Parts{"sounds", "rain", "thunder.mp3"}},
        {"./sounds//alarm.mp3", Parts{"sounds", "alarm.mp3"}},
        {"a/../b.wav", Parts{"b.wav"}},
        {"sounds/", Parts{"sounds"}},
        {"", Parts{}},
        {"a/..", Parts{}},
        {"..", std::nullopt},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"a\\..\\..\\x", std::nullopt},
        {"/abs", std::nullopt},
        {"\\abs", std::nullopt},
        {"C:\\x", std::nullopt},
        {"c:x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"...", Parts{"..."}},
        {"ab:c", Parts{"ab:c"}},
        {"a:b", std::nullopt},  // drive-relative
    };
    // The name is streamed into the failure so a bad row can be found; the NUL row is built with
    // an explicit length of 3 so the byte after it survives.
    for (const auto& c : cases) EXPECT_EQ(sanitize_entry_name(c.name), c.parts) << c.name;
    // A trailing separator of either kind marks a directory; a name ending in a file part does
    // not.
    EXPECT_TRUE(names_directory("sounds/"));
    EXPECT_TRUE(names_directory("sounds\\win\\"));
    EXPECT_FALSE(names_directory("sounds/silence.wav"));
}

// Unregistered codes, including 0 and an unused one inside a valid class such as 299, get the
// fixed placeholder rather than a phrase for their class.
TEST(HttpStatus, RegisteredPhrasesOrUnknown) {
    const std::pair<long, std::string_view> cases[] = {{404, "Not Found"},
                                                       {200, "OK"},
                                                       {418, "I'm a teapot"},
                                                       {511, "Network Authentication Required"},
                                                       {100, "Continue"},
                                                       {299, "<unknown status code>"},
                                                       {599, "<unknown status code>"},
                                                       {0, "<unknown status code>"}};
    for (auto [code, phrase] : cases) EXPECT_EQ(reason_phrase(code), phrase) << code;
}

// A sample comes out only once 200 ms have passed since the last one, so 199 ms gives nothing. At
// 300 ms the first sample takes the raw rate: 300 bytes / 0.3 s = 1000. At 500 ms the new rate,
// 200 / 0.2 = 1000, is blended as 0.85 old + 0.15 new.
TEST(ProgressMeter, SamplesAtMostEvery200msWithSmoothedSpeed) {
    auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    ProgressMeter meter(1000, t0);
    EXPECT_FALSE(meter.add(100, t0 + 199ms));
    // This read returns no sample but its 100 bytes still count toward the 300 reported next.
    EXPECT_FALSE(meter.add(100, t0 - 5ms));   // a clock that reads earlier counts as no time
    auto first = meter.add(100, t0 + 300ms);  // 300 bytes over 0.3 s
    ASSERT_TRUE(first);
    EXPECT_DOUBLE_EQ(first->bytes_per_sec, 1000.0);
    EXPECT_EQ(first->downloaded_bytes, 300u);
    EXPECT_FALSE(meter.add(50, t0 + 450ms));
    auto second = meter.add(150, t0 + 500ms);  // 200 bytes over 0.2 s
    ASSERT_TRUE(second);
    EXPECT_DOUBLE_EQ(second->bytes_per_sec, 0.85 * 1000 + 0.15 * 1000);
    auto third = meter.add(400, t0 + 900ms);  // 400 bytes over 0.4 s after a pause
    ASSERT_TRUE(third);
    EXPECT_DOUBLE_EQ(third->bytes_per_sec, 1000.0);
    // finish reports done and repeats the last sampled speed; the total is 100+100+100+50+150+400
    // = 900.
    auto done = meter.finish(t0 + 950ms);
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.downloaded_bytes, 900u);
    EXPECT_DOUBLE_EQ(done.bytes_per_sec, third->bytes_per_sec);
    // Field order and number format are pinned: a whole speed still serialises as 1000.0.
    EXPECT_EQ(to_json(done).dump(),
              R"({"downloaded_bytes":900,"total_bytes":1000,"bytes_per_sec":1000.0,"done":true})");
    // An unknown total serialises as null, and a meter that saw no bytes reports speed 0.0.
    EXPECT_EQ(to_json(ProgressMeter(std::nullopt, t0).finish(t0)).dump(),
              R"({"downloaded_bytes":0,"total_bytes":null,"bytes_per_sec":0.0,"done":true})");
}

// $ORIGIN becomes the executable's directory, then "." and ".." are folded away without ever
// climbing above the root: "/bin" plus three ".." gives "/". Path bytes such as space, '#', '%'
// and non-ASCII UTF-8 are percent-encoded. Trace: "/work/build/host/sonavel" gives
// "/work/build/host", and "../share" then yields "/work/build/share". Addresses without $ORIGIN
// pass through unchanged even when the executable cannot be read.
TEST(PackAddress, OriginNamesThePackFromTheExecutablesDirectory) {
    // The message text is checked later to be carried into the resolution error.
    const Result<std::filesystem::path> unreadable = fail("/proc/self/exe: No such file or directory");
    struct Case {
        std::string url;
        Result<std::filesystem::path> executable;
        std::string resolved;  // empty: an error
    };
    const Case cases[] = {
        {"file://$ORIGIN/../share/sonavel/sounds.zip", std::filesystem::path("/work/build/host/sonavel"),
         "file:///work/build/share/sonavel/sounds.zip"},
        {"file://$ORIGIN/../share/sonavel/sounds.zip", std::filesystem::path("/opt/sonavel/bin/sonavel"),
         "file:///opt/sonavel/share/sonavel/sounds.zip"},
        {"file://$ORIGIN/./../../data/./x/../sounds.zip", std::filesystem::path("/a/b/c/sonavel"),
         "file:///a/data/sounds.zip"},
        {"file://$ORIGIN/sounds.zip", std::filesystem::path("/usr/bin/sonavel"), "file:///usr/bin/sounds.zip"},
        {"file://$ORIGIN/../../../sounds.zip", std::filesystem::path("/bin/sonavel"), "file:///sounds.zip"},
        // Bytes a URL would read as a space, a fragment or an escape stay part of the path.
        {"file://$ORIGIN/../share/sounds.zip", std::filesystem::path("/home/李 #1%/bin/sonavel"),
         "file:///home/%E6%9D%8E%20%231%25/share/sounds.zip"},
        {"file://$ORIGIN/../share/sonavel/sounds.zip", unreadable, ""},
        // Only an $ORIGIN address needs the executable.
        {"https://packs.example.org/sounds.zip", unreadable, "https://packs.example.org/sounds.zip"},
        {"file:///usr/share/sonavel/sounds.zip", unreadable, "file:///usr/share/sonavel/sounds.zip"},
        {"file:///usr/share/sonavel/sounds.zip", std::filesystem::path("/opt/bin/sonavel"),
         "file:///usr/share/sonavel/sounds.zip"},
    };
    for (const auto& c : cases) {
        auto resolved = resolve_pack_url(c.url, c.executable);
        if (c.resolved.empty()) {
            ASSERT_FALSE(resolved) << c.url;
            // A failed resolution must start with the fixed prefix and embed the lookup's own
            // error text unchanged.
            EXPECT_TRUE(resolved.error().message.starts_with("下载失败: ")) << resolved.error().message;
            EXPECT_NE(resolved.error().message.find("/proc/self/exe: No such file or directory"), std::string::npos)
                << resolved.error().message;
        } else {
            ASSERT_TRUE(resolved) << c.url << ": " << resolved.error().message;
            EXPECT_EQ(*resolved, c.resolved) << c.url;
        }
    }
    // Reads the running process's own path, so the filename check ties this test to the binary's
    // name.
    auto running = executable_path();
    ASSERT_TRUE(running) << running.error().message;
    EXPECT_TRUE(running->is_absolute());
    EXPECT_EQ(running->filename(), "host_unit_tests");
}

// The data is two blocks plus 77 bytes, appended in 16384-byte slices, with the last slice
// shorter. The pattern i * 31 % 251 makes bytes differ by position, so misordered blocks would not
// compare equal.
TEST(PackBuffer, GrowsInBlocksAndReadsBackAcrossThem) {
    PackBuffer buffer;
    std::string data(PackBuffer::block_size * 2 + 77, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 31 % 251);
    for (std::size_t at = 0; at < data.size(); at += 16384)
        buffer.append(std::span<const char>(data).subspan(at, std::min<std::size_t>(16384, data.size() - at)));
    ASSERT_EQ(buffer.size(), data.size());
    std::string back;
    // piece(offset) returns the contiguous bytes from offset to the end of its block. Advancing by
    // the bytes read so far walks every block and stops at the empty piece at the end.
    for (auto piece = buffer.piece(0); !piece.empty(); piece = buffer.piece(back.size()))
        back.append(piece.data(), piece.size());
    EXPECT_EQ(back, data);
    // One byte before a block boundary leaves a piece of exactly one byte.
    EXPECT_EQ(buffer.piece(PackBuffer::block_size - 1).size(), 1u);
    EXPECT_TRUE(buffer.piece(data.size()).empty());
}

}  // namespace
}  // namespace sonavel
