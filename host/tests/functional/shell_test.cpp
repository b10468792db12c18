// The platform shell for real: a WebKit view in a window on a private X
// server, loading test pages through the page scheme and calling the host
// through the bridge.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include "functional/view_driver.hpp"
#include "support/pack_server.hpp"
#include "support/temp_dir.hpp"

using nlohmann::json;
using sonavel::testing::iterate_until;
using sonavel::testing::PageAssets;
using sonavel::testing::run_script;
using sonavel::testing::ScriptResult;

namespace sonavel {
namespace {

// The smallest page that runs a module script; the script comes from the page table through the
// page scheme.
constexpr std::string_view test_document = R"(<!doctype html>
<html><head><meta charset="UTF-8"><title>test</title>
<script type="module" crossorigin src="/assets/probe.js"></script></head>
<body><div id="root"></div></body></html>)";
// Sets window.moduleRan, showing the module was fetched and executed.
constexpr std::string_view probe_script = "window.moduleRan = true;";

// Each test gets a fresh data directory, a page table holding the two entries above, a TestShell
// whose app data is data/"app", and a 400x300 toplevel window that open() attaches the view to.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        assets.add("/index.html", test_document);
        assets.add("/assets/probe.js", probe_script);
        shell = std::make_unique<testing::TestShell>(assets.table(), data.path() / "app");
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    }
    void TearDown() override {
        // The shell, with its view, is released before the window the view was attached to is
        // destroyed.
        shell.reset();
        gtk_widget_destroy(window);
    }

    // Loads url, or html with url as its base when html is given, and returns once that load has
    // finished; fails the test if it does not finish within iterate_until's default limit.
    void open(const std::string& url, const char* html = nullptr) {
        shell->view.load("about:blank");
        shell->view.attach(GTK_WINDOW(window));
        gtk_widget_show_all(window);
        // Waits for the end of this very load: right after the call the view
        // already reports the new address while still idle from the last one.
        struct Watch {
            std::string url;
            bool committed = false, finished = false;
        } watch{url};
        // The unary plus turns the captureless lambda into a plain function pointer for
        // G_CALLBACK.
        auto on_load = +[](WebKitWebView* v, WebKitLoadEvent event, gpointer data) {
            auto& w = *static_cast<Watch*>(data);
            const char* uri = webkit_web_view_get_uri(v);
            // Only a commit at exactly the requested URI counts; a commit anywhere else clears the
            // flag, so events from the earlier about:blank load cannot end the wait.
            if (event == WEBKIT_LOAD_COMMITTED) w.committed = uri && uri == w.url;
            if (event == WEBKIT_LOAD_FINISHED && w.committed) w.finished = true;
        };
        gulong handler = g_signal_connect(view(), "load-changed", G_CALLBACK(on_load), &watch);
        if (html) webkit_web_view_load_html(view(), html, url.c_str());
        else webkit_web_view_load_uri(view(), url.c_str());
        bool loaded = iterate_until([&] { return watch.finished; });
        // Disconnected before the assertion so no handler is left pointing at the stack-local
        // watch.
        g_signal_handler_disconnect(view(), handler);
        ASSERT_TRUE(loaded);
    }

    WebKitWebView* view() const { return shell->view.view(); }
    ScriptResult run(const std::string& body) { return run_script(view(), body); }

    testing::TempDir data;
    // Declared before shell, so it is destroyed after it; the table given to the shell points into
    // this object.
    PageAssets assets;
    std::unique_ptr<testing::TestShell> shell;
    GtkWidget* window = nullptr;
};

// Runs as the body of an async function: invokes cmd with args through the bridge and returns {ok:
// value} or {error: message}, so a rejected call comes back as JSON text instead of a thrown
// script error.
constexpr const char* invoke_fn = R"(
    const ipc = window.__SONAVEL_IPC__;
    try { return { ok: await ipc.invoke(cmd, args) }; } catch (e) { return { error: String(e && e.message || e) }; })";

std::string call(const std::string& cmd, const json& args) {
    // json(cmd).dump() quotes and escapes the name; call("app.version", {}) begins const cmd =
    // "app.version", args = {}; and is followed by invoke_fn.
    return "const cmd = " + json(cmd).dump() + ", args = " + args.dump() + ";" + invoke_fn;
}

TEST_F(ShellTest, OwnPageIsASecureContextThatCallsAllowedCommands) {
    // The pack server refuses, so the installer's failure text reaches the page.
    data.write("sounds.zip", "PK");
    testing::PackServer server(data.path() / "sounds.zip", {"--status", "404"});
    // Replaces the fixture's shell with one that downloads from the local server and trusts its
    // throwaway CA.
    shell = std::make_unique<testing::TestShell>(assets.table(), data.path() / "app",
                                                 DownloadSettings{server.url(), server.ca_pem()});
    open("sonavel://localhost/index.html");
    // crypto.randomUUID exists only in secure contexts, so "function" shows the page scheme counts
    // as secure; the other two entries show the module ran and the bridge is present.
    EXPECT_EQ(run("return [typeof crypto.randomUUID, window.moduleRan === true, '__SONAVEL_IPC__' in window];").text,
              R"(["function",true,true])");
    // The extra argument must not change the answer: nothing is installed, and sounds_dir is the
    // app data directory plus "sounds".
    EXPECT_EQ(json::parse(run(call("sounds_status", {{"ignored", 1}})).text),
              json({{"ok", {{"installed", false}, {"sounds_dir", (data.path() / "app/sounds").string()}}}}));
    EXPECT_EQ(run(call("install_sounds", json::object())).text, R"({"error":"下载失败: HTTP 404 Not Found"})");
    EXPECT_EQ(run(call("app.version", json::object())).text, R"({"ok":"0.1.0"})");
}

// Refused commands answer "not allowed" and take no effect, since the window stays visible;
// unknown ones answer "not found"; a store path that climbs out is refused with a message about a
// plain file name.
TEST_F(ShellTest, RefusedCommandsAreRejectedAndDoNothing) {
    open("sonavel://localhost/index.html");
    EXPECT_EQ(run(call("window.hide", json::object())).text, R"({"error":"command window.hide not allowed"})");
    EXPECT_TRUE(gtk_widget_get_visible(window));
    EXPECT_EQ(run(call("opener.open_url", {{"url", "file:///etc/passwd"}})).text,
              R"({"error":"command opener.open_url not allowed"})");
    EXPECT_EQ(run(call("nonexistent", json::object())).text, R"({"error":"command nonexistent not found"})");
    EXPECT_EQ(run(call("store.load", {{"path", "../escape.json"}})).text.find("plain file name") != std::string::npos,
              true);
}

// No document of another origin ever loads in the view, so none gets the
// bridge script and its token: a dropped link or file and a script's
// navigation are refused, and the page stays and still reaches the host.
TEST_F(ShellTest, DocumentsOfAnotherOriginNeverLoad) {
    open("sonavel://localhost/index.html");
    // Every navigation the view is asked about, seen before any handler decides it.
    std::vector<std::string> asked;
    guint signal = g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW);
    // For an emission hook, values[1] holds the decision and values[2] its type; response
    // decisions are skipped. Returning TRUE keeps the hook installed for later emissions.
    auto seen = +[](GSignalInvocationHint*, guint, const GValue* values, gpointer list) -> gboolean {
        if (g_value_get_enum(&values[2]) != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&values[1]));
            auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
            static_cast<std::vector<std::string>*>(list)->emplace_back(
                webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        }
        return TRUE;
    };
    // The hook applies to every web view's decide-policy signal and is removed before the checks.
    gulong hook = g_signal_add_emission_hook(signal, 0, seen, &asked, nullptr);
    webkit_web_view_load_uri(view(), "file:///etc/hostname");
    // Waiting for each count in turn makes the three requests be seen one at a time and in order.
    ASSERT_TRUE(iterate_until([&] { return asked.size() == 1; }));
    webkit_web_view_load_html(view(), "<!doctype html><p>foreign</p>", "https://foreign.example/");
    ASSERT_TRUE(iterate_until([&] { return asked.size() == 2; }));
    // The script returns 1 before its navigation is decided.
    EXPECT_EQ(run("location.href = 'https://foreign.example/moved'; return 1;").text, "1");
    ASSERT_TRUE(iterate_until([&] { return asked.size() == 3; }));
    g_signal_remove_emission_hook(signal, hook);

    EXPECT_EQ(asked, (std::vector<std::string>{"file:///etc/hostname", "https://foreign.example/",
                                               "https://foreign.example/moved"}));
    // The page is still the one loaded, and still reaches the host.
    EXPECT_EQ(run("return location.href;").text, R"("sonavel://localhost/index.html")");
    // Not loading and still at the same URI shows that none of the three requests started a load.
    EXPECT_FALSE(webkit_web_view_is_loading(view()));
    EXPECT_STREQ(webkit_web_view_get_uri(view()), "sonavel://localhost/index.html");
    EXPECT_EQ(run(call("app.version", json::object())).text, R"({"ok":"0.1.0"})");
}

TEST_F(ShellTest, FetchesFilesOfTheDataDirectoryOnly) {
    // The length is given because the bytes hold a NUL, which would cut the literal at 3 bytes;
    // they are the ten numbers expected below.
    data.write("app/sounds/nature/river.mp3", std::string("ID3\0\x01river", 10));
    data.write("outside.txt", "secret");
    open("sonavel://localhost/index.html");
    auto asset_url = [&](const std::filesystem::path& p) {
        gchar_ptr escaped(g_uri_escape_string(p.c_str(), nullptr, FALSE));
        return json("asset://localhost/" + std::string(escaped.get())).dump();
    };
    auto fetch = [&](const std::filesystem::path& p) {
        return run("const r = await fetch(" + asset_url(p) +
                   "); const b = new Uint8Array(await r.arrayBuffer()); return [r.status, "
                   "r.headers.get('content-type'), Array.from(b)];")
            .text;
    };
    EXPECT_EQ(fetch(data.path() / "app/sounds/nature/river.mp3"),
              R"([200,"audio/mpeg",[73,68,51,0,1,114,105,118,101,114]])");
    EXPECT_EQ(fetch(data.path() / "outside.txt"), R"([403,"text/plain",[]])");
    // The path is passed without normalizing, so the dots reach the scheme and must get the same
    // 403 as the direct path.
    EXPECT_EQ(fetch(data.path() / "app/../outside.txt"), R"([403,"text/plain",[]])");
    EXPECT_EQ(fetch(data.path() / "app/sounds/missing.mp3"), R"([404,"text/plain",[]])");
}

// Math.fround(0.08) is the nearest float, 0.07999999821186066 as a double; the saved file must
// hold exactly that, with sorted keys and two-space indentation.
TEST_F(ShellTest, PageSetsAndSavesAStoreWithTheExactBytes) {
    open("sonavel://localhost/index.html");
    auto saved = run(R"(
        const ipc = window.__SONAVEL_IPC__;
        const rid = await ipc.invoke("store.load", { path: "sonavel.v1.json" });
        await ipc.invoke("store.set", { rid, key: "state", value: { version: 1, mix: [{ volume: Math.fround(0.08), trackId: "t1", soundId: "rain_light" }], globalVolume: 0.6, presets: [] } });
        await ipc.invoke("store.save", { rid });
        return await ipc.invoke("store.get", { rid, key: "state" });)");
    // On failure the text holds the error message, printed with the assertion.
    ASSERT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(testing::read_file(data.path() / "app/sonavel.v1.json"), R"({
  "state": {
    "globalVolume": 0.6,
    "mix": [
      {
        "soundId": "rain_light",
        "trackId": "t1",
        "volume": 0.07999999821186066
      }
    ],
    "presets": [],
    "version": 1
  }
})");
}

TEST_F(ShellTest, EventsTravelBothWays) {
    open("sonavel://localhost/index.html");
    std::vector<std::string> heard;
    // Host side: a listener for the event the page emits, receiving the payload as JSON text.
    shell->app.events().listen("ui://playing", [&](std::string_view payload) { heard.emplace_back(payload); });
    run(R"(
        const ipc = window.__SONAVEL_IPC__;
        window.got = [];
        ipc.setEventSink((event, payload) => window.got.push([event, payload]));
        await ipc.invoke("event.listen", { event: "tray://set_volume" });
        await ipc.invoke("event.emit", { event: "ui://playing", payload: true });)");
    // The page's payload true arrives as the text "true".
    EXPECT_EQ(heard, std::vector<std::string>{"true"});
    shell->app.events().emit("tray://set_volume", 0.25);
    shell->app.events().emit("tray://clear_mix", nullptr);  // not listened to: not delivered
    // Delivery to the page is asynchronous, so the loop turns until the sink holds one event; the
    // unlistened one never joins it.
    ASSERT_TRUE(iterate_until([&] { return run("return window.got.length;").text == "1"; }));
    EXPECT_EQ(run("return window.got;").text, R"([["tray://set_volume",0.25]])");
}

}  // namespace
}  // namespace sonavel

int main(int argc, char** argv) {
    // Without a display GTK cannot start, so the run ends with status 1 before any test.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display: run under tools/with-display.sh\n");
        return 1;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
