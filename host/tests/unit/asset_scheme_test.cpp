#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/asset_scheme.hpp"
#include "core/url.hpp"
#include "support/temp_dir.hpp"

namespace fs = std::filesystem;

namespace sonavel {
namespace {

std::string encode(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') out += static_cast<char>(c);
        else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

int status_of(const AssetAnswer& answer) {
    if (std::holds_alternative<AssetFile>(answer)) return 200;
    return std::get<AssetRefusal>(answer).status;
}

TEST(AssetScheme, ServesOnlyFilesInsideTheDataDirectory) {
    testing::TempDir sandbox;
    fs::path data = sandbox.path() / "data";
    sandbox.write("data/sounds/nature/river.mp3", "ID3river");
    sandbox.write("data/sonavel.v1.json", "{}");
    sandbox.write("secret.txt", "outside");
    fs::create_symlink(sandbox.path() / "secret.txt", data / "sounds" / "escape.mp3");
    fs::create_symlink(data / "sounds" / "nature" / "river.mp3", data / "alias.mp3");
    std::string d = data.string();

    struct Case {
        std::string encoded;
        int status;
    } cases[] = {
        {encode(d + "/sounds/nature/river.mp3"), 200},
        {encode(d + "/sonavel.v1.json"), 200},
        {encode(d + "/alias.mp3"), 200},                         // a link that stays inside
        {encode(sandbox.path().string() + "/secret.txt"), 403},  // outside
        {encode(d + "/../secret.txt"), 403},                     // climbs out
        {encode(d) + "%2F..%2Fsecret.txt", 403},                 // the same, escaped
        {encode(d + "/sounds/../../secret.txt"), 403},
        {encode(d + "/sounds/escape.mp3"), 403},  // a link inside that points out
        {encode(d + "/sounds/none.mp3"), 404},
        {encode(d + "/sounds/nature/river.mp3/x"), 404},
        {encode(d + "/sounds"), 500},         // a directory cannot be read as a file
        {encode(d + "data-sibling/x"), 403},  // a prefix is not a parent
        {"", 403},
    };
    for (const auto& c : cases) EXPECT_EQ(status_of(open_asset_request(c.encoded, data)), c.status) << c.encoded;

    auto answer = open_asset_request(encode(d + "/sounds/nature/river.mp3"), data);
    auto& file = std::get<AssetFile>(answer);
    EXPECT_EQ(file.size, 8u);
    EXPECT_EQ(file.mime, "audio/mpeg");
    char bytes[8];
    EXPECT_EQ(::pread(file.fd.get(), bytes, 8, 0), 8);
    EXPECT_EQ(std::string(bytes, 8), "ID3river");
}

TEST(AssetScheme, UnreadableFileIsForbidden) {
    testing::TempDir sandbox;
    fs::path data = sandbox.path() / "data";
    auto locked = sandbox.write("data/locked.mp3", "x");
    ::chmod(locked.c_str(), 0);
    std::string encoded = encode(locked.string());
    // Root reads everything, so the check runs as an unprivileged user in a child.
    pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(1);
        ::_exit(status_of(open_asset_request(encoded, data)) == 403 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A library folder that is a link the user made to another disk: served from
// its real folder, as the status reports it installed; links inside it still
// may not lead out of it.
TEST(AssetScheme, ServesALinkedLibraryFromItsRealFolder) {
    testing::TempDir sandbox;
    fs::path data = sandbox.path() / "data";
    sandbox.write("disk/library/nature/river.mp3", "ID3river");
    sandbox.write("disk/library/silence.wav", "RIFF");
    sandbox.write("disk/private.txt", "beside the library");
    sandbox.write("data/sonavel.v1.json", "{}");
    fs::create_directory_symlink(sandbox.path() / "disk/library", data / "sounds");
    fs::create_symlink(sandbox.path() / "disk/private.txt", sandbox.path() / "disk/library/escape.mp3");
    fs::create_symlink(data / "sonavel.v1.json", sandbox.path() / "disk/library/store.mp3");
    fs::create_directory_symlink(sandbox.path() / "disk", data / "other");
    std::string d = data.string();

    const std::pair<std::string, int> cases[] = {
        {d + "/sounds/nature/river.mp3", 200},
        {d + "/sounds/silence.wav", 200},
        {d + "/sounds/escape.mp3", 403},  // a link inside the library that leads out of it
        {d + "/sounds/store.mp3", 403},   // even into the data directory
        {d + "/sounds/../sonavel.v1.json", 200},
        {d + "/other/library/nature/river.mp3", 403},  // only the library's own link counts
    };
    for (const auto& [path, status] : cases)
        EXPECT_EQ(status_of(open_asset_request(encode(path), data)), status) << path;
}

// A FIFO, or any file that is not a regular one, is refused at once instead
// of waiting for a writer; the check runs in a child that an alarm ends.
TEST(AssetScheme, SpecialFilesAreRefusedWithoutWaiting) {
    testing::TempDir sandbox;
    fs::path data = sandbox.path() / "data";
    sandbox.write("data/sounds/silence.wav", "RIFF");
    fs::path fifo = data / "sounds/river.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string encoded = encode(fifo.string());
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        ::_exit(status_of(open_asset_request(encoded, data)) == 500 ? 0 : 2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the open waited for a writer";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Url, PercentDecodingAndOrigins) {
    EXPECT_EQ(percent_decode("%2Fa%20b%zz%4"), "/a b%zz%4");
    EXPECT_EQ(percent_decode("%FF"), "\xef\xbf\xbd");
    EXPECT_EQ(percent_decode_bytes("%FF"), "\xff");
    EXPECT_EQ(url_origin("sonavel://localhost/index.html"), "sonavel://localhost");
    EXPECT_EQ(url_origin("http://localhost:1421/?x"), "http://localhost:1421");
    EXPECT_EQ(url_origin("about:blank"), "");
}

}  // namespace
}  // namespace sonavel
