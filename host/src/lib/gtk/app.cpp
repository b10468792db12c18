#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "core/sounds_status.hpp"
#include "gtk/main_window.hpp"
#include "gtk/tray_icon.hpp"
#include "gtk/webview.hpp"
#include "library/install.hpp"
#include "tray/tray_controller.hpp"

namespace sonavel {
namespace {

constexpr int startup_failure = 101;
// How long a quit waits for the page to write its pending record.
constexpr guint save_on_quit_ms = 1000;

// Everything fixed before the event loop starts.
struct AppContext {
    AssetTable assets;
    std::optional<std::filesystem::path> app_data;
    std::string icon_png;
};

Result<AppContext> build_context() {
    AppContext context{embedded_assets(), app_data_dir(), {}};
    for (const char* key : {"/index.html", "/favicon.png"}) {
        const AssetEntry* entry = context.assets.find(key);
        if (!entry) return fail(std::string("the page's ") + key + " is missing");
        auto plain = brotli_decompress(entry->data, entry->size, entry->plain_size);
        if (!plain) return plain.error();
        if (std::strcmp(key, "/favicon.png") == 0) context.icon_png = std::move(*plain);
    }
    return context;
}

struct ContextJob {
    std::optional<Result<AppContext>> result;
};

void* context_thread(void* data) {
    static_cast<ContextJob*>(data)->result = build_context();
    return nullptr;
}

// The context is built on its own thread with a generous stack, and nothing
// else starts until it is complete.
std::optional<AppContext> build_context_on_thread() {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8u << 20);
    ContextJob job;
    pthread_t thread;
    int err = pthread_create(&thread, &attr, context_thread, &job);
    pthread_attr_destroy(&attr);
    if (err != 0) {
        std::cerr << "fatal: unable to create thread with 8MiB stack: " << std::strerror(err) << "\n";
        return std::nullopt;
    }
    pthread_join(thread, nullptr);
    if (!job.result || !*job.result) {
        if (job.result) std::cerr << "error: " << job.result->error().message << "\n";
        std::cerr << "fatal: building the application context failed during its creation\n";
        return std::nullopt;
    }
    return std::move(job.result->value());
}

// What the installer needs from the running application, set once the shell exists.
struct LibraryLink {
    std::atomic<Bridge*> bridge{nullptr};
    // Set at shutdown: a running install stops instead of holding up the exit.
    std::atomic<bool> stopping{false};
};

CommandTable command_table(std::optional<std::filesystem::path> app_data, std::shared_ptr<LibraryLink> link) {
    CommandTable table;
    table["sounds_status"] = [app_data](const nlohmann::json&) -> Result<nlohmann::json> {
        auto status = sounds_status(app_data);
        if (!status) return status.error();
        return nlohmann::json::parse(status->dump());
    };
    table["install_sounds"] = [app_data, link](const nlohmann::json&) -> Result<nlohmann::json> {
        InstallHooks hooks;
        hooks.progress = [link](const DownloadProgress& progress) {
            if (Bridge* bridge = link->bridge.load()) bridge->emit_ordered("sounds://download_progress", to_json(progress));
        };
        hooks.stop = [link] { return link->stopping.load(); };
        auto status = install_sounds(compiled_pack_settings(), app_data, hooks);
        if (!status) return status.error();
        return nlohmann::json::parse(status->dump());
    };
    return table;
}

class App {
public:
    explicit App(AppContext context) : m_context(std::move(context)) {}

    int run(char* program) {
        std::string id(config::identifier);
        m_gtk = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
        g_signal_connect(m_gtk, "activate", G_CALLBACK(+[](GtkApplication*, gpointer self) {
                             static_cast<App*>(self)->activate();
                         }),
                         this);
        g_signal_connect(m_gtk, "shutdown", G_CALLBACK(+[](GApplication*, gpointer self) {
                             static_cast<App*>(self)->m_library->stopping = true;
                             // The store service's exit step: every open store reaches its file.
                             if (auto& shell = static_cast<App*>(self)->m_shell) shell->stores().save_all();
                         }),
                         this);
        install_actions();
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            g_unix_signal_add(signal, +[](gpointer self) -> gboolean {
                static_cast<App*>(self)->request_quit();
                return G_SOURCE_CONTINUE;
            }, this);

        // The program takes no options of its own; only its name goes to GApplication.
        char* args[] = {program, nullptr};
        int status = g_application_run(G_APPLICATION(m_gtk), 1, args);
        m_controller.reset();
        m_tray.reset();
        m_library->stopping = true;
        m_library->bridge = nullptr;
        m_shell.reset();
        g_object_unref(m_gtk);
        return m_setup_failed ? startup_failure : status;
    }

private:
    void activate() {
        if (m_window) {
            // A second launch lands here: bring the window back instead of a second process.
            m_window->show();
            if (m_controller) m_controller->mark_window_shown();
            return;
        }
        auto ready = create_main_window();
        if (ready) ready = setup();
        if (!ready) {
            std::cerr << "fatal: Failed to setup app: " << ready.error().message << "\n";
            m_setup_failed = true;
            g_application_quit(G_APPLICATION(m_gtk));
        }
    }

    Result<void> create_main_window() {
        ShellOptions options;
        options.assets = m_context.assets;
        options.app_data = m_context.app_data;
        options.commands = command_table(m_context.app_data, m_library);
#ifdef SONAVEL_DEV_SERVER
        options.page_origin = std::string(config::dev_origin);
        std::string url = std::string(config::dev_origin) + "/";
#else
        options.page_origin = std::string(config::app_origin);
        std::string url(config::start_url);
#endif
        options.window_label = std::string(config::main_window_label);
        m_shell = std::make_unique<Shell>(std::move(options));
        m_library->bridge = &m_shell->bridge();
        m_window = std::make_unique<MainWindow>(m_gtk, [this] {
            if (m_controller) m_controller->refresh_window_label();
        });
        m_shell->attach(m_window->gtk(), url);
        gtk_widget_show_all(GTK_WIDGET(m_window->gtk()));
        gtk_window_present(m_window->gtk());
        return {};
    }

    // Completes start-up once the window exists: the tray and the page's reports.
    Result<void> setup() {
        auto tray = TrayIcon::create(m_context.icon_png);
        if (!tray) return tray.error();
        m_tray = std::move(*tray);
        Bridge& bridge = m_shell->bridge();
        m_controller = std::make_unique<tray::TrayController>(
            *m_tray, *m_window, [&bridge](const std::string& event, nlohmann::json payload) { bridge.emit(event, std::move(payload)); },
            [this] { request_quit(); });
        m_tray->on_activate([this](std::string_view id) { m_controller->on_menu(id); });
        if (!m_tray->install_menu(m_controller->initial_menu())) return fail("cannot create the tray menu");

        bridge.listen("ui://playing", [this](std::string_view payload) { m_controller->on_ui_playing(payload); });
        bridge.listen("ui://volume", [this](std::string_view payload) { m_controller->on_ui_volume(payload); });
        bridge.listen("ui://presets", [this](std::string_view payload) { m_controller->on_ui_presets(payload); });
        bridge.listen("ui://state_saved", [this](std::string_view) {
            if (m_quitting) finish_quit();
        });
        return {};
    }

    void install_actions() {
        GSimpleAction* quit = g_simple_action_new("quit", nullptr);
        g_signal_connect(quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             static_cast<App*>(self)->request_quit();
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_gtk), G_ACTION(quit));
        g_object_unref(quit);
        GSimpleAction* close = g_simple_action_new("close", nullptr);
        g_signal_connect(close, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             // The same road as the title bar's close button.
                             if (auto& window = static_cast<App*>(self)->m_window) gtk_window_close(window->gtk());
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_gtk), G_ACTION(close));
        g_object_unref(close);
        const char* quit_keys[] = {"<Control>q", nullptr};
        const char* close_keys[] = {"<Control>w", nullptr};
        gtk_application_set_accels_for_action(m_gtk, "app.quit", quit_keys);
        gtk_application_set_accels_for_action(m_gtk, "app.close", close_keys);
    }

    // A quit first lets the page write a change it has not saved yet, for at most a second.
    void request_quit() {
        if (m_quitting) return;
        m_quitting = true;
        if (!m_shell) return finish_quit();
        m_shell->bridge().emit("app://save_state", nullptr);
        g_timeout_add(save_on_quit_ms, +[](gpointer self) -> gboolean {
            static_cast<App*>(self)->finish_quit();
            return G_SOURCE_REMOVE;
        }, this);
    }

    void finish_quit() {
        if (m_quit_done) return;
        m_quit_done = true;
        g_application_quit(G_APPLICATION(m_gtk));
    }

    AppContext m_context;
    GtkApplication* m_gtk = nullptr;
    std::unique_ptr<Shell> m_shell;
    std::shared_ptr<LibraryLink> m_library = std::make_shared<LibraryLink>();
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<TrayIcon> m_tray;
    std::unique_ptr<tray::TrayController> m_controller;
    bool m_setup_failed = false;
    bool m_quitting = false;
    bool m_quit_done = false;
};

}  // namespace

int run(int argc, char** argv) {
    auto context = build_context_on_thread();
    if (!context) return startup_failure;

    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        std::cerr << "fatal: running the application failed: cannot open display "
                  << (display ? display : "(DISPLAY is not set)") << "\n";
        return startup_failure;
    }
    g_set_prgname("sonavel");
    std::string product(config::product_name);
    g_set_application_name(product.c_str());

    App app(std::move(*context));
    return app.run(argv[0]);
}

}  // namespace sonavel
