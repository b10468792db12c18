// The installer against a real HTTPS server on loopback.
#include <gtest/gtest.h>

#include <mutex>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/temp_name.hpp"
#include "library/install.hpp"
#include "library/pack_address.hpp"
#include "support/pack_server.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sonavel {
namespace {

// The mutex guards `events` in case the progress hook runs off the test's thread.
struct Recorder {
    std::mutex mutex;
    std::vector<DownloadProgress> events;
    InstallHooks hooks() {
        // The first hook receives progress; the empty second one leaves the stop check unset.
        return InstallHooks{[this](const DownloadProgress& p) {
                                std::lock_guard lock(mutex);
                                events.push_back(p);
                            },
                            {}};
    }
};

class InstallDownload : public ::testing::Test {
protected:
    void SetUp() override {
        pack = work.path() / "sounds.zip";
        // A stored 300000-byte entry and a small text entry.
        testing::make_zip(pack, {{"entries",
                                  {{{"name", "sounds/nature/river.mp3"}, {"size", 300000}, {"method", "stored"}},
                                   {{"name", "sounds/silence.wav"}, {"text", "RIFF"}}}}});
        // Byte counts in the events are compared against the pack's real size on disk.
        pack_size = fs::file_size(pack);
    }

    Result<nlohmann::ordered_json> install(const testing::PackServer& server, const std::string& url) {
        // Trusts the test server's own CA in addition to the usual ones.
        return install_sounds({url, server.ca_pem()}, data_dir(), recorder.hooks());
    }
    fs::path data_dir() const { return work.path() / "data"; }

    testing::TempDir work;
    fs::path pack;
    std::uint64_t pack_size = 0;
    Recorder recorder;
};

TEST_F(InstallDownload, InstallsThePackAndReportsItInstalled) {
    testing::PackServer server(pack);
    auto status = install(server, server.url());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->dump(), json({{"installed", true}, {"sounds_dir", (data_dir() / "sounds").string()}}).dump());
    EXPECT_EQ(fs::file_size(data_dir() / "sounds/nature/river.mp3"), 300000u);
    // Loopback delivers this body well inside 200 ms: the closing event alone.
    ASSERT_EQ(recorder.events.size(), 1u);
    const auto& done = recorder.events.back();
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.downloaded_bytes, pack_size);
    EXPECT_EQ(done.total_bytes, pack_size);
    // No sample was taken before the end. The closing event repeats the last sampled speed, which
    // is still 0.
    EXPECT_EQ(done.bytes_per_sec, 0.0);
}

TEST_F(InstallDownload, StatusOutsideSuccessFailsWithItsPhraseAndNoEvent) {
    // 599 has no standard reason phrase, so the text falls back to `<unknown status code>`.
    const std::pair<int, std::string> cases[] = {{404, "下载失败: HTTP 404 Not Found"},
                                                 {503, "下载失败: HTTP 503 Service Unavailable"},
                                                 {599, "下载失败: HTTP 599 <unknown status code>"}};
    for (const auto& [code, text] : cases) {
        testing::PackServer server(pack, {"--status", std::to_string(code)});
        auto status = install(server, server.url());
        ASSERT_FALSE(status);
        EXPECT_EQ(status.error().message, text);
    }
    EXPECT_TRUE(recorder.events.empty());
    // A failed status leaves the data directory uncreated.
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(InstallDownload, NoAnnouncedLengthGivesNullTotal) {
    // Throttled, so at least one sample comes before the closing event.
    testing::PackServer server(pack, {"--no-length", "--throttle", "600000"});
    auto status = install(server, server.url());
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_GE(recorder.events.size(), 2u);
    for (const auto& event : recorder.events) {
        EXPECT_FALSE(event.total_bytes);
        EXPECT_EQ(to_json(event)["total_bytes"], nullptr);
    }
    EXPECT_EQ(recorder.events.back().downloaded_bytes, pack_size);
}

TEST_F(InstallDownload, ThrottledBodySamplesAtLeast200msApartWithSmoothedSpeed) {
    testing::PackServer server(pack, {"--throttle", "400000"});
    auto status = install(server, server.url());
    ASSERT_TRUE(status) << status.error().message;
    auto& events = recorder.events;
    ASSERT_GE(events.size(), 3u);  // two samples at least, then the closing one
    for (std::size_t i = 0; i + 1 < events.size(); ++i) EXPECT_FALSE(events[i].done);
    EXPECT_TRUE(events.back().done);
    EXPECT_GT(events[0].bytes_per_sec, 0.0);
    // Starts at 1 and stops before the closing event. The first sample has no predecessor, and the
    // closing event is not a sample.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
        auto gap = events[i].sampled_at - events[i - 1].sampled_at;
        EXPECT_GE(gap, std::chrono::milliseconds(200));
        double seconds = std::chrono::duration<double>(gap).count();
        double rate = static_cast<double>(events[i].downloaded_bytes - events[i - 1].downloaded_bytes) / seconds;
        // The speed is smoothed: 85% of the previous value plus 15% of the rate since then. For
        // example, with a previous speed of 400000 and a new rate of 420000, the result is 340000
        // + 63000 = 403000 bytes per second.
        EXPECT_NEAR(events[i].bytes_per_sec, 0.85 * events[i - 1].bytes_per_sec + 0.15 * rate, 1e-6);
    }
    EXPECT_EQ(events.back().bytes_per_sec, events[events.size() - 2].bytes_per_sec);
    EXPECT_EQ(events.back().downloaded_bytes, pack_size);
}

TEST_F(InstallDownload, BrokenStreamFailsWithTheClientsTextAndLeavesTheDiskAlone) {
    // The server drops the connection after 1000 bytes of body.
    testing::PackServer server(pack, {"--break-after", "1000"});
    auto status = install(server, server.url());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find(" for url (" + server.url() + ")"), std::string::npos)
        << status.error().message;
    EXPECT_FALSE(fs::exists(data_dir()));
    // A broken stream never reports a finished download.
    for (const auto& event : recorder.events) EXPECT_FALSE(event.done);
}

TEST_F(InstallDownload, FollowsTenRedirectsButNotEleven) {
    testing::PackServer server(pack);
    auto ten = install(server, server.hops_url(9));
    ASSERT_TRUE(ten) << ten.error().message;
    EXPECT_EQ((*ten)["installed"], true);

    // Clears the first install, so the second check can tell whether anything was written.
    fs::remove_all(data_dir());
    auto eleven = install(server, server.hops_url(10));
    ASSERT_FALSE(eleven);
    EXPECT_NE(eleven.error().message.find("for url (" + server.hops_url(10) + ")"), std::string::npos)
        << eleven.error().message;
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(InstallDownload, AnUntrustedServerIsRefused) {
    testing::PackServer server(pack);
    // Without the server's CA, certificate verification fails.
    auto status = install_sounds({server.url(), ""}, data_dir(), recorder.hooks());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find("for url (" + server.url() + ")"), std::string::npos);
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(InstallDownload, WithoutADataDirectoryTheDownloadEndsInUnknownPath) {
    testing::PackServer server(pack);
    auto status = install_sounds({server.url(), server.ca_pem()}, std::nullopt, recorder.hooks());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "unknown path");
}

TEST_F(InstallDownload, AServerThatFallsSilentFailsAfterTheStallLimit) {
    testing::PackServer server(pack, {"--stall-after", "1000"});
    auto status =
        install_sounds({.url = server.url(), .extra_ca_pem = server.ca_pem(), .stall_limit = std::chrono::seconds(2)},
                       data_dir(), recorder.hooks());
    ASSERT_FALSE(status);
    EXPECT_TRUE(status.error().message.starts_with("Timeout was reached for url (" + server.url() + ")"))
        << status.error().message;
    EXPECT_FALSE(fs::exists(data_dir()));
    for (const auto& event : recorder.events) EXPECT_FALSE(event.done);
}

TEST_F(InstallDownload, AStopRequestEndsTheDownload) {
    testing::PackServer server(pack, {"--throttle", "100000"});
    // A stop check that is true from the start ends the download.
    InstallHooks hooks{{}, [] { return true; }};
    auto status = install_sounds({server.url(), server.ca_pem()}, data_dir(), hooks);
    ASSERT_FALSE(status);
    EXPECT_FALSE(fs::exists(data_dir()));
}

// A hostile server cannot make the pack grow in memory past the bound.
TEST_F(InstallDownload, APackOverTheBoundFails) {
    const std::vector<std::string> servers[] = {
        {"--length", "1099511627776", "--endless"},  // announces a terabyte: refused at the headers
        {"--no-length", "--endless"},                // announces nothing and never ends
    };
    for (const auto& options : servers) {
        testing::PackServer server(pack, options);
        // The third field caps the pack at 1 MiB (1u << 20 bytes). An announced length over the
        // cap is refused at the headers; an endless body is cut off once it exceeds the cap.
        auto status = install_sounds({server.url(), server.ca_pem(), 1u << 20}, data_dir(), recorder.hooks());
        ASSERT_FALSE(status) << options[0];
        EXPECT_EQ(status.error().message, "下载失败: 声音包超过 1 MiB 的上限");
        EXPECT_FALSE(fs::exists(data_dir()));
    }
    for (const auto& event : recorder.events) {
        EXPECT_FALSE(event.done);
        EXPECT_LE(event.downloaded_bytes, 1u << 20);
    }
}

TEST_F(InstallDownload, AStopEndsTheWaitForAServerThatNeverAnswers) {
    testing::PackServer server(pack, {"--stall", "3600"});
    auto asked = std::chrono::steady_clock::now();
    // The stop check turns true after 300 ms, while the server has not yet sent an answer.
    InstallHooks hooks{{}, [&] { return std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(300); }};
    auto status = install_sounds({server.url(), server.ca_pem()}, data_dir(), hooks);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "the download was stopped");
    EXPECT_FALSE(fs::exists(data_dir()));
}

TEST_F(InstallDownload, RemovesStagedFilesThatAKilledInstallLeft) {
    testing::TempDir data;
    // A file named by `make_temp_name` counts as left by a killed install. The `.mine.tmp` file
    // does not match that pattern and must stay.
    auto stale = data.write("sounds/nature/" + make_temp_name(), std::string(100000, 's'));
    auto mine = data.write("sounds/nature/.mine.tmp", "mine");
    testing::PackServer server(pack);
    auto status = install_sounds({server.url(), server.ca_pem()}, data.path(), recorder.hooks());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_EQ(fs::file_size(data.path() / "sounds/nature/river.mp3"), 300000u);
}

TEST_F(InstallDownload, AFileUrlInstallsThePackWithItsSizeAsTotal) {
    // No CA is needed for a local file.
    auto status = install_sounds({"file://" + pack.string(), ""}, data_dir(), recorder.hooks());
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ((*status)["installed"], true);
    EXPECT_EQ(fs::file_size(data_dir() / "sounds/nature/river.mp3"), 300000u);
    ASSERT_FALSE(recorder.events.empty());
    const auto& done = recorder.events.back();
    EXPECT_TRUE(done.done);
    EXPECT_EQ(done.downloaded_bytes, pack_size);
    // The file's size serves as the total.
    EXPECT_EQ(done.total_bytes, pack_size);
}

TEST_F(InstallDownload, AFileUrlThatNamesNoFileFailsWithTheClientsTextAndLeavesTheDiskAlone) {
    const std::string url = "file://" + (work.path() / "missing" / "sounds.zip").string();
    auto status = install_sounds({url, ""}, data_dir(), recorder.hooks());
    ASSERT_FALSE(status);
    EXPECT_NE(status.error().message.find(" for url (" + url + ")"), std::string::npos) << status.error().message;
    EXPECT_FALSE(fs::exists(data_dir()));
    // A missing file fails before any progress is reported.
    EXPECT_TRUE(recorder.events.empty());
}

// Opening a FIFO waits for a writer and a device reads for ever; neither
// heeds a stop, so a pack that is no regular file is refused before curl opens
// it (checked in a child that an alarm ends, as a wait would never return).
TEST_F(InstallDownload, AFileUrlThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((work.path() / "fifo pack.zip").c_str(), 0600), 0);
    pid_t child = ::fork();
    if (child == 0) {
        ::alarm(10);
        // Three special cases: a FIFO named with a percent-encoded space, a device that never
        // ends, and a directory. Exit code 2 means a wrong result and 3 means the data directory
        // was created.
        for (const std::string& path :
             {work.path().string() + "/fifo%20pack.zip", std::string("/dev/zero"), work.path().string()}) {
            auto status = install_sounds({"file://" + path, ""}, data_dir(), InstallHooks{});
            if (status || !status.error().message.starts_with("下载失败: 声音包不是普通文件: ")) ::_exit(2);
        }
        ::_exit(fs::exists(data_dir()) ? 3 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "the install waited on the special file";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(InstallDownload, AnOriginUrlInstallsThePackBesideTheExecutableAndACopyElsewhereFails) {
    const std::string url = "file://$ORIGIN/../share/sonavel/sounds.zip";
    fs::create_directories(work.path() / "prefix/share/sonavel");
    fs::copy_file(pack, work.path() / "prefix/share/sonavel/sounds.zip");
    // `$ORIGIN` is the executable's directory. `prefix/bin/sonavel` gives
    // `prefix/bin/../share/sonavel/sounds.zip`, which is the copied pack.
    auto found = resolve_pack_url(url, work.path() / "prefix/bin/sonavel");
    ASSERT_TRUE(found) << found.error().message;
    auto installed = install_sounds({*found, ""}, data_dir(), recorder.hooks());
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(fs::file_size(data_dir() / "sounds/nature/river.mp3"), 300000u);

    // An executable copied away from its prefix reads as any file:// pack that is not there.
    fs::remove_all(data_dir());
    // From `copied/sonavel`, the same URL points to `work/share/sonavel/sounds.zip`, where no pack
    // exists.
    auto elsewhere = resolve_pack_url(url, work.path() / "copied/sonavel");
    ASSERT_TRUE(elsewhere) << elsewhere.error().message;
    EXPECT_EQ(*elsewhere, "file://" + (work.path() / "share/sonavel/sounds.zip").string());
    auto missing = install_sounds({*elsewhere, ""}, data_dir(), recorder.hooks());
    ASSERT_FALSE(missing);
    EXPECT_FALSE(fs::exists(data_dir()));
    EXPECT_TRUE(missing.error().message.starts_with("Couldn't read a file:// file for url (" + *elsewhere + ")"))
        << missing.error().message;
}

TEST_F(InstallDownload, OnlyTheCompiledInSchemeIsSpoken) {
    testing::PackServer server(pack);
    // Plain HTTP to the same server and any scheme but the compiled-in one are refused.
    std::string plain = server.url();
    // Turns the leading "https" into "http", keeping host, port and path.
    plain.replace(0, 5, "http");
    auto http = install(server, plain);
    ASSERT_FALSE(http);
    EXPECT_NE(http.error().message.find("for url (" + plain + ")"), std::string::npos) << http.error().message;
    // Another scheme fails too, and nothing is written.
    auto other = install(server, "ftp://127.0.0.1/sounds.zip");
    ASSERT_FALSE(other);
    EXPECT_FALSE(fs::exists(data_dir()));
}

}  // namespace
}  // namespace sonavel
