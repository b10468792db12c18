// The page's supervision without a desktop: the watch's pings, hangs and
// restart budget, what the host claims while the page or the output is away,
// and the sound server's socket found and probed for real.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "core/output_watch.hpp"
#include "core/page_watch.hpp"
#include "core/playback_mirror.hpp"
#include "support/temp_dir.hpp"

namespace sonavel {
namespace {

using namespace std::chrono_literals;
using Clock = PageWatch::Clock;

// Ping every 2 s, end a page silent for 10 s, and allow at most 3 reloads within any 60 s.
const PageWatchPolicy policy{.ping_every = 2s, .answer_within = 10s, .restarts_allowed = 3, .restart_window = 60s};

TEST(PageWatch, PingsAnAnsweringPageAndEndsASilentOne) {
    PageWatch watch(policy);
    Clock::time_point t0{};
    EXPECT_EQ(watch.tick(t0), PageAction::none) << "nothing is watched before the first load";
    watch.loading(t0);
    EXPECT_EQ(watch.tick(t0 + 1s), PageAction::none);
    // Pings follow the 2 s beat counted from the load, so the tick at 3 s asks for nothing.
    EXPECT_EQ(watch.tick(t0 + 2s), PageAction::ping);
    EXPECT_EQ(watch.tick(t0 + 3s), PageAction::none);
    // Answers keep it alive however long it runs.
    for (auto t = t0 + 4s; t < t0 + 60s; t += 2s) {
        watch.answered(t);
        EXPECT_NE(watch.tick(t + 1s), PageAction::terminate);
    }
    // Silence past the limit: a hang. Only once, then the end is awaited.
    auto last = t0 + 58s;
    // The last answer was at 58 s: the tick at 67 s is still within the limit and 68 s is exactly
    // 10 s later. After terminate, ticks return none until the death is reported.
    EXPECT_NE(watch.tick(last + 9s), PageAction::terminate);
    EXPECT_EQ(watch.tick(last + 10s), PageAction::terminate);
    EXPECT_EQ(watch.tick(last + 11s), PageAction::none);
    EXPECT_EQ(watch.died(last + 11s), PageAction::reload);
    // A late answer from the old process does not revive anything before the reload.
    watch.answered(last + 12s);
    EXPECT_EQ(watch.tick(last + 40s), PageAction::none);
    watch.loading(last + 40s);
    EXPECT_EQ(watch.tick(last + 42s), PageAction::ping);
}

TEST(PageWatch, AnEndThatIsNeverReportedCountsAsADeath) {
    PageWatch watch(policy);
    Clock::time_point t0{};
    watch.loading(t0);
    // With no answer at all, the page is ended 10 s after loading. If no death is reported within
    // another 10 s, the tick at 20 s asks for the reload itself.
    EXPECT_EQ(watch.tick(t0 + 10s), PageAction::terminate);
    EXPECT_EQ(watch.tick(t0 + 19s), PageAction::none);
    EXPECT_EQ(watch.tick(t0 + 20s), PageAction::reload);
}

TEST(PageWatch, ReloadsAFewTimesAMinuteThenGivesUp) {
    struct Case {
        std::vector<std::chrono::seconds> deaths;
        std::vector<PageAction> expected;
    };
    // Short names for the actions, so each case fits on one line.
    const auto r = PageAction::reload, g = PageAction::give_up, n = PageAction::none;
    for (const auto& [deaths, expected] : std::vector<Case>{
             {{1s, 2s, 3s, 4s, 5s}, {r, r, r, g, n}},
             // Deaths spread out: the budget refills as old ones leave the window.
             {{1s, 30s, 59s, 61s, 100s, 130s}, {r, r, r, r, r, r}},
             {{1s, 30s, 59s, 60s}, {r, r, r, g}},
         }) {
        PageWatch watch(policy);
        Clock::time_point t0{};
        watch.loading(t0);
        std::vector<PageAction> got;
        for (auto at : deaths) {
            got.push_back(watch.died(t0 + at));
            // The next load is reported only after a reload, as the host would do.
            if (got.back() == r) watch.loading(t0 + at);
        }
        EXPECT_EQ(got, expected) << "deaths: " << deaths.size();
    }
    PageWatch watch(policy);
    // Four deaths at 0 to 3 s; the fourth one passes the budget of three.
    for (int i = 0; i < 4; ++i) {
        watch.loading(Clock::time_point{} + std::chrono::seconds(i));
        (void)watch.died(Clock::time_point{} + std::chrono::seconds(i));
    }
    EXPECT_TRUE(watch.given_up());
    watch.loading(Clock::time_point{} + 5s);
    EXPECT_EQ(watch.tick(Clock::time_point{} + 100s), PageAction::none) << "a given-up page stays given up";
}

TEST(PageWatch, ARenewalCostsNothingOfTheBudget) {
    PageWatch watch(policy);
    Clock::time_point t{};
    watch.loading(t);
    for (int i = 0; i < 10; ++i) {
        t += 1s;
        // renew asks for the page to end once; a second renew before that end is reported returns
        // none.
        ASSERT_EQ(watch.renew(), PageAction::terminate);
        EXPECT_EQ(watch.renew(), PageAction::none) << "one end at a time";
        ASSERT_EQ(watch.died(t), PageAction::reload);
        watch.loading(t);
    }
    // Faults still count in full after the renewals.
    std::vector<PageAction> faults;
    // The four faults fall at the same instant as the last renewal deaths. Three reloads and then
    // give_up show that none of the ten renewals used the budget.
    for (int i = 0; i < 4; ++i) {
        faults.push_back(watch.died(t));
        watch.loading(t);
    }
    EXPECT_EQ(faults, (std::vector<PageAction>{PageAction::reload, PageAction::reload, PageAction::reload,
                                               PageAction::give_up}));
}

// claims_playing is true only while a page is present and reports playing and an output exists.
// page_ready tells whether a freshly loaded page should be asked to play.
TEST(PlaybackMirror, ClaimsPlayingOnlyForAPresentPlayingPageWithAnOutput) {
    PlaybackMirror mirror;
    EXPECT_FALSE(mirror.claims_playing());
    mirror.page_reported(true);
    EXPECT_TRUE(mirror.claims_playing());
    EXPECT_FALSE(mirror.page_ready()) << "a first page is not asked to play";
    EXPECT_TRUE(mirror.claims_playing());
    // The page still reports playing, but with no output nothing is claimed.
    mirror.set_output(false);
    EXPECT_FALSE(mirror.claims_playing());
    mirror.set_output(true);
    EXPECT_TRUE(mirror.claims_playing());

    mirror.page_lost();
    // Once the page is lost, nothing may be claimed until a page reports again.
    EXPECT_FALSE(mirror.may_claim());
    mirror.page_reported(false);  // the new page's first report, before it takes requests
    mirror.page_lost();           // and it dies too: the wish of the playing one stands
    EXPECT_TRUE(mirror.page_ready());
    EXPECT_FALSE(mirror.claims_playing()) << "until the page reports that it plays";
    mirror.page_reported(true);
    EXPECT_TRUE(mirror.claims_playing());
    EXPECT_FALSE(mirror.page_ready()) << "asked once";
}

TEST(PlaybackMirror, APauseWhileThePageIsAwayHolds) {
    // Each case is the last report before the loss, the number of toggles while away, and whether
    // the next page is asked to play. Each toggle flips the wish, so two toggles cancel out.
    for (auto [was_playing, toggles, resume] : std::initializer_list<std::tuple<bool, int, bool>>{
             {true, 0, true}, {true, 1, false}, {false, 0, false}, {false, 1, true}, {true, 2, true}}) {
        PlaybackMirror mirror;
        (void)mirror.page_ready();
        mirror.page_reported(was_playing);
        mirror.page_lost();
        for (int i = 0; i < toggles; ++i) mirror.toggle_while_away();
        EXPECT_EQ(mirror.page_ready(), resume) << was_playing << " " << toggles;
    }
}

// An unset or empty server gives the runtime directory's `pulse/native`, marked true as the
// derived default. A `unix:` prefix or a bare absolute path gives that path. A leading braced part
// is skipped and the first listed server is used. TCP and host names, an unclosed brace, or a
// missing or relative runtime directory give none.
TEST(SoundServerSocket, FollowsTheEnvironmentAsLibpulseReadsIt) {
    using std::filesystem::path;
    struct Case {
        const char* server;
        const char* runtime;
        std::optional<SoundServerSocket> socket;
    };
    const SoundServerSocket fixed{path("/tmp/p/native")}, usual{path("/run/user/1000/pulse/native"), true};
    for (const auto& [server, runtime, socket] : std::vector<Case>{
             {nullptr, "/run/user/1000", usual},
             {"", "/run/user/1000", usual},
             {"unix:/tmp/p/native", "/run/user/1000", fixed},
             {"/tmp/p/native", nullptr, fixed},
             {"{abc}unix:/tmp/p/native tcp:other", nullptr, fixed},
             {"tcp:localhost:4713", "/run/user/1000", std::nullopt},
             {"localhost", nullptr, std::nullopt},
             {"{abc", nullptr, std::nullopt},
             {nullptr, nullptr, std::nullopt},
             {nullptr, "relative", std::nullopt},
         })
        EXPECT_EQ(sound_server_socket(server, runtime), socket) << (server ? server : "(unset)");
}

// Binding creates the socket file. Closing the descriptor later leaves that file behind, which the
// next test depends on.
int listen_on(const std::filesystem::path& where) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, where.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

TEST(OutputWatch, SeesAServerComeAndGoOnTheSameSocket) {
    testing::TempDir dir;
    auto socket = dir.path() / "native";
    EXPECT_FALSE(accepts_connections(socket)) << "no file";

    std::mutex lock;
    std::condition_variable changed;
    std::vector<bool> seen;
    // The watch polls every 20 ms and calls back from its own thread, once with the first state
    // and then on each change. That is why `seen` is guarded by the mutex and signalled through
    // the condition variable.
    OutputWatch watch({socket}, 20ms, [&](bool available) {
        std::lock_guard guard(lock);
        seen.push_back(available);
        changed.notify_all();
    });
    // Waits up to 30 s for at least `count` reports, returning false on timeout so the ASSERT
    // fails instead of hanging.
    auto wait_for = [&](std::size_t count) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, 30s, [&] { return seen.size() >= count; });
    };
    ASSERT_TRUE(wait_for(1));

    int server = listen_on(socket);
    ASSERT_TRUE(wait_for(2));
    // A dead server leaves its socket file behind: that is not a server.
    ::close(server);
    ASSERT_TRUE(wait_for(3));
    // The stale file is removed so a new server can bind the same name.
    std::filesystem::remove(socket);
    server = listen_on(socket);
    ASSERT_TRUE(wait_for(4));
    ::close(server);
    std::lock_guard guard(lock);
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
}

TEST(OutputWatch, ASessionWithNoPulseFolderSendsItsAudioElsewhere) {
    testing::TempDir dir;
    auto socket = dir.path() / "pulse" / "native";
    // With no `pulse` folder, the derived default counts as reachable: audio goes elsewhere. A
    // named server, or a folder with no listener, has to accept a connection.
    EXPECT_TRUE(output_reachable({socket, true}));
    EXPECT_FALSE(output_reachable({socket, false})) << "a server named outright must be there";
    std::filesystem::create_directory(dir.path() / "pulse");
    EXPECT_FALSE(output_reachable({socket, true})) << "set up for a server that is not there";
    int server = listen_on(socket);
    EXPECT_TRUE(output_reachable({socket, true}));
    ::close(server);
}

}  // namespace
}  // namespace sonavel
