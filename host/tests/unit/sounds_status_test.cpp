/*
 * Checks the JSON that sounds_status builds for a data directory: whether `sounds/silence.wav`
 * exists under it and the library path it reports, plus the error when no directory is known. The
 * first test shows that other files under `sounds`, or a link whose target is missing, never
 * count. A directory or an empty file at that name does count.
 */
#include <gtest/gtest.h>

#include "core/sounds_status.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

TEST(SoundsStatus, TheSentinelAloneDecides) {
    testing::TempDir data;
    auto status = [&] { return sounds_status(data.path())->dump(); };
    std::string dir = (data.path() / "sounds").string();
    auto expect = [&](bool installed) {
        // The exact serialized text is compared, so the member order (`installed` before
        // `sounds_dir`) and the compact dump are both fixed here.
        return std::string("{\"installed\":") + (installed ? "true" : "false") + ",\"sounds_dir\":\"" + dir + "\"}";
    };
    EXPECT_EQ(status(), expect(false));  // no library directory yet
    data.write("sounds/nature/river.mp3", "x");
    EXPECT_EQ(status(), expect(false));
    fs::create_symlink(data.path() / "missing.wav", data.path() / "sounds" / "silence.wav");
    EXPECT_EQ(status(), expect(false));  // a dangling link
    fs::remove(data.path() / "sounds" / "silence.wav");
    fs::create_directory(data.path() / "sounds" / "silence.wav");
    EXPECT_EQ(status(), expect(true));  // only its metadata is read
    fs::remove(data.path() / "sounds" / "silence.wav");
    data.write("sounds/silence.wav", "");
    EXPECT_EQ(status(), expect(true));
}

TEST(SoundsStatus, UnknownHomeAndNonUtf8Paths) {
    auto none = sounds_status(std::nullopt);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message, "unknown path");

    testing::TempDir data;
    // The directory name ends in a lone byte that is not valid UTF-8, so the path cannot be shown
    // as text unchanged.
    fs::path odd = data.path() / "caf\xe9";
    data.write("caf\xe9/sounds/silence.wav", "");
    auto status = sounds_status(odd);
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["installed"], true);  // tested on the real path
    // The reported path carries the replacement character U+FFFD in place of the bad byte, while
    // the check itself used the true bytes.
    EXPECT_EQ((*status)["sounds_dir"], (data.path() / "caf\xef\xbf\xbd" / "sounds").string());
}

}  // namespace
}  // namespace sonavel
