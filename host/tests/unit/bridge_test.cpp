/*
 * These tests check the bridge between the page and the host. It parses each message, checks the
 * origin and the token, looks up the command and runs it in the right place. A worker pool runs
 * application commands, one thread runs store commands in order, and path and event commands run
 * at once. Replies and page event deliveries travel back as tasks on the fake main loop, which the
 * tests run one at a time. The fixture records deliveries as (event, payload) pairs. It keeps each
 * reply slot in a deque, so a reply that comes late still has a stable place to land. A last test
 * checks that a TaskPool can give up waiting on a stuck task.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <future>
#include <memory>
#include <thread>

#include "core/bridge.hpp"
#include "core/commands.hpp"
#include "support/fake_platform.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;

namespace sonavel {
namespace {

// Members are built in declaration order, so the table, context and both pools exist before
// `bridge` takes them. In destruction the bridge goes first, and the pools are destroyed before
// the store service and the event hub they run against.
struct Fixture {
    testing::TempDir dir;
    testing::FakePlatform platform;
    std::vector<std::pair<std::string, std::string>> delivered;
    // The first function posts work to the main loop. The second is how a payload reaches the
    // page; here it only records the event name and the JSON text of the payload.
    EventHub events{EventHost{[this](std::function<void()> task) { platform.post_to_main(std::move(task)); },
                              [this](const std::string& e, const std::string& p) { delivered.emplace_back(e, p); }}};
    StoreService stores{dir.path(), [](auto, auto) {}};
    // A shared stop flag for the commands; these tests leave it false.
    std::atomic<bool> stopping{false};
    CommandContext context{dir.path(), {}, stores, events, platform, stopping};
    // Two workers for application commands, and a single thread so store commands run one after
    // another in arrival order.
    TaskPool workers{2};
    TaskPool store_thread{1};
    std::thread::id command_thread;
    std::vector<Command> table = commands();
    Bridge bridge{[this](std::function<void()> task) { platform.post_to_main(std::move(task)); },
                  {"sonavel://localhost"},
                  "secret",
                  table,
                  context,
                  Executors{workers, store_thread}};

    // The host's table, with the two application commands replaced by probes.
    std::vector<Command> commands() {
        // Starts from the host's real table, so names and page permissions stay as in production.
        // Only the two application commands get probe bodies.
        std::vector<Command> probes(command_table().begin(), command_table().end());
        for (auto& command : probes) {
            if (command.name == "sounds_status")
                command.run = [this](CommandContext&, std::string_view, const json& args) -> Result<json> {
                    // Records the thread it ran on, so a test can check it was not the test's own
                    // thread.
                    command_thread = std::this_thread::get_id();
                    return json{{"echo", args}};
                };
            if (command.name == "install_sounds")
                command.run = [](CommandContext&, std::string_view, const json&) -> Result<json> {
                    // A fixed failure, to check that an error's message travels back unchanged.
                    return fail("下载失败: HTTP 404 Not Found");
                };
        }
        return probes;
    }

    // Replies stay here: one that comes later through the main loop still has its place.
    std::deque<std::optional<Result<json>>> replies;
    std::optional<Result<json>>& post(const json& message, std::string url) {
        // `emplace_back` on a deque does not invalidate references to existing elements. A
        // callback that fires after later posts therefore still writes into its own slot.
        auto& reply = replies.emplace_back();
        // A string message is sent as raw text, so malformed input can be tested. Any other JSON
        // is serialized first.
        bridge.handle(PageCall{"main", std::move(url),
                               message.is_string() ? message.get<std::string>() : message.dump(),
                               [&reply](Result<json> r) { reply = std::move(r); }});
        return reply;
    }
    // Sends one message as the page at `url` would, and returns the immediate reply, if any.
    std::optional<Result<json>> send(const json& message, std::string url = "sonavel://localhost/index.html") {
        // Returns a copy of the slot as it is right after `handle`, so only a reply given at once
        // shows here.
        return post(message, std::move(url));
    }
    // The same, waiting for a reply that comes through the main loop.
    Result<json> answer(const json& message) {
        auto& reply = post(message, "sonavel://localhost/index.html");
        // Runs main-loop tasks until the slot is filled or nothing is left to run. In the second
        // case the result is a "no reply" failure.
        while (!reply && platform.run_one()) {
        }
        return reply ? *reply : fail("no reply");
    }
    std::string error_of(const json& message, std::string url = "sonavel://localhost/index.html") {
        auto reply = send(message, std::move(url));
        // Yields "(no error)" both when no reply came and when the reply succeeded, so either case
        // shows up as a mismatch.
        return reply && !*reply ? reply->error().message : "(no error)";
    }
};

json msg(const std::string& cmd, json args = json::object(), std::string token = "secret") {
    return {{"token", token}, {"cmd", cmd}, {"args", args}};
}

TEST(Bridge, RefusesEverythingFromOtherOriginsOrWithoutTheToken) {
    Fixture f;
    EXPECT_EQ(f.error_of(msg("sounds_status"), "https://evil.example/"), "command sounds_status not allowed");
    EXPECT_EQ(f.error_of(msg("store.load", {{"path", "x.json"}}), "https://evil.example/"),
              "command store.load not allowed");
    // From a foreign origin even an unknown name reads "not allowed". The origin check comes
    // before the table lookup.
    EXPECT_EQ(f.error_of(msg("no_such"), "https://evil.example/"), "command no_such not allowed");
    EXPECT_EQ(f.error_of(msg("sounds_status", {}, "guess")), "command sounds_status not allowed");
    EXPECT_EQ(f.error_of(msg("store.set", {{"rid", 1}, {"key", "k"}, {"value", 1}}, "")),
              "command store.set not allowed");
    // Right origin and token, but this command is not open to the page.
    EXPECT_EQ(f.error_of(msg("window.hide")), "command window.hide not allowed");
    // With the check passed, an unknown name reads "not found". The lookup is case-sensitive, so
    // one changed letter misses.
    EXPECT_EQ(f.error_of(msg("sounds_Status")), "command sounds_Status not found");
    // Non-JSON text, an array, a `cmd` that is not a string, and an object without fields are all
    // refused the same way.
    for (const char* bad : {"not json", "[]", "{\"cmd\": 5}", "{}"})
        EXPECT_EQ(f.error_of(json(bad)), "malformed bridge message") << bad;
    // None of the refused calls ran: no file was created and nothing reached the page.
    EXPECT_FALSE(std::filesystem::exists(f.dir.path() / "x.json"));
    EXPECT_TRUE(f.delivered.empty());
}

TEST(Bridge, RunsApplicationCommandsOnAWorkerAndRepliesOnTheMainLoop) {
    Fixture f;
    auto immediate = f.send(msg("sounds_status", {{"extra", 1}}));
    // The call only posts the work, so `handle` returns with the slot still empty.
    EXPECT_FALSE(immediate);  // answered later, from the main loop
    std::optional<Result<json>> reply;
    f.bridge.handle(PageCall{"main", "sonavel://localhost/", msg("sounds_status", {{"extra", 1}}).dump(),
                             [&](Result<json> r) { reply = std::move(r); }});
    // Two tasks reach the main loop, one reply for each of the two `sounds_status` calls sent so
    // far.
    ASSERT_TRUE(f.platform.run_one());
    ASSERT_TRUE(f.platform.run_one());
    ASSERT_TRUE(reply && *reply);
    // Arguments reach the command unchanged, extra keys included.
    EXPECT_EQ(**reply, json({{"echo", {{"extra", 1}}}}));
    EXPECT_NE(f.command_thread, std::this_thread::get_id());

    f.bridge.handle(PageCall{"main", "sonavel://localhost/", msg("install_sounds").dump(),
                             [&](Result<json> r) { reply = std::move(r); }});
    // The failure comes back through the main loop the same way a success does.
    ASSERT_TRUE(f.platform.run_one());
    ASSERT_FALSE(*reply);
    EXPECT_EQ(reply->error().message, "下载失败: HTTP 404 Not Found");
}

TEST(Bridge, BroadcastsEventsToHostListenersAndToThePageWhenItListens) {
    Fixture f;
    std::vector<std::string> heard;
    // Both host listeners run in registration order during the emit itself. `heard` is filled
    // before any main-loop task has run.
    f.events.listen("ui://volume", [&](std::string_view payload) { heard.emplace_back(payload); });
    f.events.listen("ui://volume",
                    [&](std::string_view payload) { heard.emplace_back("second " + std::string(payload)); });

    f.send(msg("event.emit", {{"event", "ui://volume"}, {"payload", 0.5}}));
    EXPECT_EQ(heard, (std::vector<std::string>{"0.5", "second 0.5"}));
    EXPECT_TRUE(f.delivered.empty());  // the page has not asked for it

    f.send(msg("event.listen", {{"event", "tray://set_volume"}}));
    f.events.emit("tray://set_volume", 0);
    f.events.emit("tray://clear_mix", nullptr);
    // Each emit posts one task. Only the event the page subscribed to is delivered, with its
    // payload serialized to "0".
    ASSERT_TRUE(f.platform.run_one());
    ASSERT_TRUE(f.platform.run_one());
    ASSERT_EQ(f.delivered.size(), 1u);
    EXPECT_EQ(f.delivered[0], (std::pair<std::string, std::string>{"tray://set_volume", "0"}));

    f.send(msg("event.unlisten", {{"event", "tray://set_volume"}}));
    f.events.emit("tray://set_volume", 1);
    // After unsubscribing, the task still runs but delivers nothing.
    ASSERT_TRUE(f.platform.run_one());
    EXPECT_EQ(f.delivered.size(), 1u);

    // A new document starts with no subscriptions of the old one.
    f.send(msg("event.listen", {{"event", "tray://set_volume"}}));
    // A new document clears only the page's subscriptions.
    f.events.page_gone();
    f.events.emit("tray://set_volume", 1);
    ASSERT_TRUE(f.platform.run_one());
    EXPECT_EQ(f.delivered.size(), 1u);
    f.send(msg("event.emit", {{"event", "ui://volume"}, {"payload", 0.25}}));
    EXPECT_EQ(heard.back(), "second 0.25");  // the host's own listeners stay
    EXPECT_EQ(f.error_of(msg("event.emit", {{"event", "bad name!"}})), "invalid event name");
}

TEST(Bridge, StoreCommandsKeepTheirOrderOffTheMainThreadPathsAnswerDirectly) {
    Fixture f;
    // Sent back to back without waiting, as the page may.
    std::vector<Result<json>> replies;
    // All four go to the single store thread in this order. The set, save and get therefore act on
    // the resource that the load opened.
    for (const auto& message :
         {msg("store.load", {{"path", "s.json"}}), msg("store.set", {{"rid", 1}, {"key", "n"}, {"value", 7}}),
          msg("store.save", {{"rid", 1}}), msg("store.get", {{"rid", 1}, {"key", "n"}})})
        f.bridge.handle(PageCall{"main", "sonavel://localhost/", message.dump(),
                                 [&](Result<json> r) { replies.push_back(std::move(r)); }});
    EXPECT_TRUE(replies.empty());  // the caller's thread writes nothing and waits for nothing
    // Four main-loop tasks, one reply each, arriving in send order; that is why index 0 is the
    // load and index 3 the get.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(f.platform.run_one());
    ASSERT_EQ(replies.size(), 4u);
    for (const auto& reply : replies) ASSERT_TRUE(reply) << reply.error().message;
    // The first loaded store gets resource id 1, which the later messages in the batch name in
    // advance.
    EXPECT_EQ(*replies[0], 1);
    EXPECT_EQ(*replies[3], json::array({7, true}));
    EXPECT_EQ(testing::read_file(f.dir.path() / "s.json"), "{\n  \"n\": 7\n}");

    // Path and version commands reply at once, so the slot is read without running the loop.
    auto dir = f.send(msg("path.resolve_directory", {{"directory", "AppData"}}));
    EXPECT_EQ(**dir, f.dir.path().string());
    auto joined = f.send(msg("path.join", {{"paths", {"/a/data", "sounds", "nature/river.mp3"}}}));
    EXPECT_EQ(**joined, "/a/data/sounds/nature/river.mp3");
    EXPECT_EQ(**f.send(msg("app.version")), "0.1.0");
    // Only known directory names resolve; any other name is refused.
    EXPECT_EQ(f.error_of(msg("path.resolve_directory", {{"directory", "Home"}})), "unknown directory");
}

// Copying and writing JSON recurse once per level: a message nested 200 000
// deep crashed the host. Deeper than the bound is refused; whatever the
// bound lets through, the store writes and reads back.
TEST(Bridge, RefusesMessagesNestedTooDeeply) {
    Fixture f;
    // `n` opening brackets, then `n` closing ones: arrays nested `n` deep.
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The message is built as text, so the deep value is never built as a JSON object in the test.
    auto set_message = [](const json& rid, const std::string& value) {
        return R"({"token":"secret","cmd":"store.set","args":{"rid":)" + rid.dump() + R"(,"key":"k","value":)" + value +
               "}}";
    };
    auto rid = f.answer(msg("store.load", {{"path", "s.json"}}));
    ASSERT_TRUE(rid);
    EXPECT_EQ(f.error_of(json(set_message(*rid, nested(200000)))),
              "malformed bridge message: nested deeper than 64 levels");
    // The depth counts the whole message. The outer object and `args` add two levels, so 63
    // brackets make 65, which is over 64.
    EXPECT_EQ(f.error_of(json(set_message(*rid, nested(63)))),
              "malformed bridge message: nested deeper than 64 levels");

    // 62 brackets plus the two outer levels make exactly 64, which is accepted.
    ASSERT_TRUE(f.answer(json(set_message(*rid, nested(62)))));
    ASSERT_TRUE(f.answer(msg("store.save", {{"rid", *rid}})));
    // A fresh service on the same directory. A successful load shows that the saved 62-deep value
    // reads back.
    StoreService again(f.dir.path(), [](auto, auto) {});
    auto reloaded = again.call("load", {{"path", "s.json"}});
    ASSERT_TRUE(reloaded) << reloaded.error().message;
}

}  // namespace
}  // namespace sonavel

namespace sonavel {
namespace {

// Quit must not wait on a task stuck in a system call: the pool says so in
// time, and once the task comes back, it still finds the pool it runs in.
TEST(TaskPool, StopWithinGivesUpOnAStuckTaskAndSurvivesIt) {
    // A pool of two, so the second task may still find a free worker while the first is blocked.
    auto pool = std::make_unique<TaskPool>(2);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    // `started` makes sure the first task is running before the stop is asked for.
    std::promise<void> started;
    pool->post([&] {
        started.set_value();
        released.wait();
        ++ran;
    });
    started.get_future().wait();
    pool->post([&] { ++ran; });  // may run on the free worker, or be dropped by the stop
    // A task is still inside its wait, so the stop reports failure after about 50 ms instead of
    // blocking.
    EXPECT_FALSE(pool->stop_within(std::chrono::milliseconds(50)));
    release.set_value();
    pool.reset();  // joins the worker that came back
    // The first task always counts once it is released. The second counts only if it ran, hence at
    // least one.
    EXPECT_GE(ran.load(), 1);

    TaskPool idle(2);
    // With nothing running, the pool stops well inside the limit and says so.
    EXPECT_TRUE(idle.stop_within(std::chrono::seconds(30)));
}

}  // namespace
}  // namespace sonavel
