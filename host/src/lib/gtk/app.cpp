#include "app.hpp"

#include <gtk/gtk.h>
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "core/sounds_status.hpp"
#include "gtk/webview.hpp"

namespace sonavel {
namespace {

constexpr int startup_failure = 101;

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

CommandTable command_table(std::optional<std::filesystem::path> app_data) {
    CommandTable table;
    table["sounds_status"] = [app_data](const nlohmann::json&) -> Result<nlohmann::json> {
        auto status = sounds_status(app_data);
        if (!status) return status.error();
        return nlohmann::json::parse(status->dump());
    };
    table["install_sounds"] = [](const nlohmann::json&) -> Result<nlohmann::json> {
        return fail("音频资源安装尚不可用");
    };
    return table;
}

struct App {
    AppContext context;
    std::unique_ptr<Shell> shell;
    GtkWidget* window = nullptr;
    bool setup_failed = false;
};

// The hook that completes start-up once the window exists.
Result<void> setup(App&) { return {}; }

Result<void> create_main_window(App& app, GtkApplication* gtk_app) {
    ShellOptions options;
    options.assets = app.context.assets;
    options.app_data = app.context.app_data;
    options.commands = command_table(app.context.app_data);
#ifdef SONAVEL_DEV_SERVER
    options.page_origin = std::string(config::dev_origin);
    std::string url = std::string(config::dev_origin) + "/";
#else
    options.page_origin = std::string(config::app_origin);
    std::string url(config::start_url);
#endif
    options.window_label = std::string(config::main_window_label);
    app.shell = std::make_unique<Shell>(std::move(options));

    app.window = gtk_application_window_new(gtk_app);
    if (!app.window) return fail("cannot create the main window");
    std::string title(config::window_title);
    gtk_window_set_title(GTK_WINDOW(app.window), title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(app.window), config::window_width, config::window_height);
    gtk_window_set_resizable(GTK_WINDOW(app.window), TRUE);
    app.shell->attach(GTK_WINDOW(app.window), url);
    gtk_widget_show_all(app.window);
    gtk_window_present(GTK_WINDOW(app.window));
    return {};
}

void on_activate(GtkApplication* gtk_app, gpointer data) {
    auto& app = *static_cast<App*>(data);
    if (app.window) {
        gtk_window_present(GTK_WINDOW(app.window));
        return;
    }
    auto created = create_main_window(app, gtk_app);
    auto ready = created ? setup(app) : created;
    if (!ready) {
        std::cerr << "fatal: Failed to setup app: " << ready.error().message << "\n";
        app.setup_failed = true;
        g_application_quit(G_APPLICATION(gtk_app));
    }
}

void on_shutdown(GApplication*, gpointer data) {
    auto& app = *static_cast<App*>(data);
    // The store service's exit step: every open store reaches its file.
    if (app.shell) app.shell->stores().save_all();
}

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

    App app{std::move(*context), nullptr, nullptr, false};
    std::string id(config::identifier);
    auto gtk_app = gobject_ptr<GtkApplication>::adopt(gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS));
    g_signal_connect(gtk_app.get(), "activate", G_CALLBACK(on_activate), &app);
    g_signal_connect(gtk_app.get(), "shutdown", G_CALLBACK(on_shutdown), &app);

    // The program takes no options of its own; only the name goes to GApplication.
    int status = g_application_run(G_APPLICATION(gtk_app.get()), 1, argv);
    app.shell.reset();
    return app.setup_failed ? startup_failure : status;
}

}  // namespace sonavel
