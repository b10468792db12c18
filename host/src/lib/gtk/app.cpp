#include "app.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <iostream>
#include <memory>
#include <utility>

#include "core/app_context.hpp"
#include "core/application.hpp"
#include "core/config.hpp"
#include "core/output_watch.hpp"
#include "core/trace_marks.hpp"
#include "gtk/gobject.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/main_window.hpp"
#include "gtk/page_supervisor.hpp"
#include "gtk/platform.hpp"
#include "gtk/webview.hpp"
#include "library/install.hpp"

namespace sonavel {
namespace {

constexpr int startup_failure = 101;
// How soon a sound server that went or came back is noticed.
constexpr std::chrono::milliseconds output_probe_every{1000};

// Translates GtkApplication's life into the application's: activation,
// actions, signals and the exit step.
class App {
public:
    explicit App(AppContext context) : m_context(std::move(context)) {}

    int run(char* program) {
        std::string id(config::identifier);
        m_gtk = gobject_ptr<GtkApplication>::adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
        m_platform = std::make_unique<GtkPlatform>(G_APPLICATION(m_gtk.get()), m_context.icon_png);
        m_app = std::make_unique<Application>(
            *m_platform, ApplicationOptions{m_context.app_data, std::string(page_origin()), compiled_pack_settings()});

        g_signal_connect(m_gtk.get(), "activate",
                         G_CALLBACK(+[](GtkApplication*, gpointer self) { static_cast<App*>(self)->activate(); }),
                         this);
        g_signal_connect(m_gtk.get(), "shutdown",
                         G_CALLBACK(+[](GApplication*, gpointer self) { static_cast<App*>(self)->m_app->shutdown(); }),
                         this);
        install_actions();
        for (int signal : {SIGTERM, SIGINT, SIGHUP})
            g_unix_signal_add(
                signal,
                +[](gpointer self) -> gboolean {
                    static_cast<App*>(self)->m_app->request_quit();
                    return G_SOURCE_CONTINUE;
                },
                this);

        if (!claim_data_dir()) return startup_failure;

        // The program takes no options of its own; only its name goes to GApplication.
        char* args[] = {program, nullptr};
        int status = g_application_run(G_APPLICATION(m_gtk.get()), 1, args);
        // Nothing reports to the application once it is going.
        m_output.reset();
        m_supervisor.reset();
        // The application first: it stops its workers and writes the stores while the view still exists.
        m_app.reset();
        m_platform.reset();
        m_view.reset();
        return m_setup_failed ? startup_failure : status;
    }

private:
    static std::string_view page_origin() {
#ifdef SONAVEL_DEV_SERVER
        return config::dev_origin;
#else
        return config::app_origin;
#endif
    }

    // A second launch on the same session bus is handed over to the first.
    // Where that cannot happen (no bus, another bus), the data directory's
    // lock keeps a second process from writing the same records.
    bool claim_data_dir() {
        GError* raw = nullptr;
        if (!g_application_register(G_APPLICATION(m_gtk.get()), nullptr, &raw)) {
            gerror_ptr error(raw);
            std::cerr << "fatal: running the application failed: " << (error ? error->message : "cannot register")
                      << "\n";
            return false;
        }
        if (g_application_get_is_remote(G_APPLICATION(m_gtk.get()))) return true;
        auto claimed = m_app->claim_data_dir();
        if (!claimed) std::cerr << claimed.error().message << "\n";
        return claimed.ok();
    }

    void activate() {
        if (m_window) return m_app->reopen();
        create_main_window();
        auto ready = m_app->setup();
        if (!ready) {
            std::cerr << "fatal: Failed to setup app: " << ready.error().message << "\n";
            m_setup_failed = true;
            g_application_quit(G_APPLICATION(m_gtk.get()));
            return;
        }
        watch_output();
    }

    // Reports the sound server's comings and goings; with no local server to
    // watch, the output counts as there.
    void watch_output() {
        auto socket = sound_server_socket(std::getenv("PULSE_SERVER"), std::getenv("XDG_RUNTIME_DIR"));
        if (!socket) return;
        m_output = std::make_unique<OutputWatch>(*socket, output_probe_every, [this](bool available) {
            sonavel::post_to_main([this, available] {
                if (!m_app) return;
                m_app->output_changed(available);
                // A web process whose server died can hang in any audio call,
                // even once the server is back: the page moves to a fresh one.
                if (available && std::exchange(m_output_lost, false) && m_supervisor) m_supervisor->renew();
                if (!available) m_output_lost = true;
            });
        });
    }

    void create_main_window() {
        WebViewOptions options;
        options.assets = m_context.assets;
        options.app_data = m_context.app_data;
        options.page_origin = std::string(page_origin());
        options.token = m_app->token();
        options.window_label = std::string(config::main_window_label);
        options.on_call = [this](PageCall call) { m_app->handle_call(std::move(call)); };
        options.on_page_gone = [this] { m_app->events().page_gone(); };
#ifdef SONAVEL_DEV_SERVER
        std::string url = std::string(config::dev_origin) + "/";
#else
        std::string url(config::start_url);
#endif
        m_view = std::make_unique<WebView>(std::move(options));
        trace_mark("view");
        m_view->load(url);
        m_supervisor = std::make_unique<PageSupervisor>(*m_view, url, [this] { m_app->page_lost(); });
        m_supervisor->watch_from_now();
        m_window = std::make_unique<MainWindow>(m_gtk.get(), [this] { m_app->window_state_changed(); });
        m_platform->attach(m_window.get(), m_view.get());
        m_view->attach(m_window->gtk());
        gtk_widget_show_all(GTK_WIDGET(m_window->gtk()));
        gtk_window_present(m_window->gtk());
        trace_mark("window");
    }

    void install_actions() {
        auto quit = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
        g_signal_connect(quit.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             static_cast<App*>(self)->m_app->request_quit();
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_gtk.get()), G_ACTION(quit.get()));
        auto close = gobject_ptr<GSimpleAction>::adopt(g_simple_action_new("close", nullptr));
        g_signal_connect(close.get(), "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer self) {
                             // The same road as the title bar's close button.
                             if (auto& window = static_cast<App*>(self)->m_window) gtk_window_close(window->gtk());
                         }),
                         this);
        g_action_map_add_action(G_ACTION_MAP(m_gtk.get()), G_ACTION(close.get()));
        const char* quit_keys[] = {"<Control>q", nullptr};
        const char* close_keys[] = {"<Control>w", nullptr};
        gtk_application_set_accels_for_action(m_gtk.get(), "app.quit", quit_keys);
        gtk_application_set_accels_for_action(m_gtk.get(), "app.close", close_keys);
    }

    AppContext m_context;
    gobject_ptr<GtkApplication> m_gtk;
    std::unique_ptr<GtkPlatform> m_platform;
    std::unique_ptr<Application> m_app;
    std::unique_ptr<WebView> m_view;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<PageSupervisor> m_supervisor;
    std::unique_ptr<OutputWatch> m_output;
    bool m_output_lost = false;
    bool m_setup_failed = false;
};

}  // namespace

int run(int argc, char** argv) {
    trace_mark("main");
    auto context = build_context_on_thread();
    if (!context) return startup_failure;
    trace_mark("context");

    if (!gtk_init_check(&argc, &argv)) {
        const char* display = std::getenv("DISPLAY");
        std::cerr << "fatal: running the application failed: cannot open display "
                  << (display ? display : "(DISPLAY is not set)") << "\n";
        return startup_failure;
    }
    trace_mark("gtk");
    g_set_prgname("sonavel");
    std::string product(config::product_name);
    g_set_application_name(product.c_str());

    App app(std::move(*context));
    return app.run(argv[0]);
}

}  // namespace sonavel
