/*
 * Maps each command name the page can invoke to an access level, the thread it runs on and a
 * handler, and implements those handlers. Every handler takes the shared context, the full command
 * name and the JSON arguments, and returns JSON or an Error. Families such as "store." or "event."
 * share one handler that picks its behaviour from the part after the dot. The install hands its
 * progress and stop checks through the lifeline, so a worker that outlives the application touches
 * none of it.
 */
#include "commands.hpp"

#include "core/config.hpp"
#include "core/errors.hpp"
#include "core/path_commands.hpp"
#include "core/platform.hpp"
#include "core/protocol_names.hpp"
#include "core/sounds_status.hpp"
#include "library/install.hpp"

using nlohmann::json;

namespace sonavel {
namespace {

using Args = const json&;

// The part after "family.".
std::string_view member(std::string_view name) { return name.substr(name.find('.') + 1); }

Result<json> sounds_status_command(CommandContext& c, std::string_view, Args) {
    auto status = sounds_status(c.app_data);
    if (!status) return status.error();
    // The round trip through text turns the status value into the plain json type that every
    // handler in the table returns.
    return json::parse(status->dump());
}

Result<json> install_sounds_command(CommandContext& c, std::string_view, Args) {
    // The install may outlive the application (a quit does not wait for a
    // worker stuck in a system call): it owns its settings, and reaches the
    // application's events and stop flag only through the lifeline.
    const DownloadSettings pack = c.pack;
    const std::optional<std::filesystem::path> app_data = c.app_data;
    InstallHooks hooks;
    // The lifeline is captured by value, so the worker keeps it alive; `events` is touched only
    // inside run, which does nothing once the application has closed the lifeline.
    hooks.progress = [lifeline = c.lifeline, &events = c.events](const DownloadProgress& progress) {
        lifeline->run([&] { events.emit_ordered(protocol::sounds_download_progress, to_json(progress)); });
    };
    hooks.stop = [lifeline = c.lifeline, &stopping = c.stopping] {
        // Starts as true because run skips the lambda on a closed lifeline, and a gone application
        // must read as a request to stop.
        bool stop = true;
        lifeline->run([&] { stop = stopping.load(); });
        return stop;
    };
    auto status = install_sounds(pack, app_data, hooks);
    if (!status) return status.error();
    return json::parse(status->dump());
}

// Serves all four event commands and checks the event name first for each of them. Listen and
// unlisten change only the page's subscriptions. Emit reaches host listeners and the page, while
// emit_to reaches the page only when the target is the main window.
Result<json> event_command(CommandContext& c, std::string_view name, Args args) {
    auto event_arg = args.find("event");
    // A missing, non-string or malformed name such as "" or "a b" is refused before any command
    // runs.
    if (event_arg == args.end() || !event_arg->is_string() ||
        !is_valid_event_name(event_arg->get_ref<const std::string&>()))
        return fail("invalid event name");
    const std::string& event = event_arg->get_ref<const std::string&>();
    auto command = member(name);
    if (command == "listen") {
        c.events.page_listen(event);
        return json(nullptr);
    }
    if (command == "unlisten") {
        c.events.page_unlisten(event);
        return json(nullptr);
    }
    auto payload = args.find("payload");
    // With no payload, the text "null" is sent; invalid UTF-8 in a payload is replaced rather than
    // making the dump throw.
    std::string text = payload == args.end() ? "null" : payload->dump(-1, ' ', false, json::error_handler_t::replace);
    if (command == "emit") {
        c.events.broadcast(event, text, true);
        return json(nullptr);
    }
    auto target = args.find("target");
    // A target of "main" gives true; any other target, or none, gives false, so only host
    // listeners hear the event.
    bool to_main = target != args.end() && *target == config::main_window_label;
    c.events.broadcast(event, text, to_main);
    return json(nullptr);
}

// Passes only the member, such as "get" for "store.get", to the store service.
Result<json> store_command(CommandContext& c, std::string_view name, Args args) {
    return c.stores.call(member(name), args);
}

Result<json> path_command_entry(CommandContext& c, std::string_view name, Args args) {
    return path_command(member(name), args, c.app_data);
}

Result<json> close_resource(CommandContext& c, std::string_view, Args args) {
    auto rid = args.find("rid");
    // Only an integer JSON number is taken: 1.5 or "7" is refused with this text.
    if (rid == args.end() || !rid->is_number_integer()) return fail("missing resource id 'rid'");
    auto closed = c.stores.close(rid->get<std::int64_t>());
    if (!closed) return closed.error();
    return json(nullptr);
}

Result<json> opener_command(CommandContext& c, std::string_view name, Args args) {
    // Any member other than open_url is treated as reveal_item_in_dir, the only other opener row
    // in the table; it reads "path" instead of "url".
    bool url = member(name) == "open_url";
    auto key = url ? "url" : "path";
    auto target = args.find(key);
    // For example: "missing string argument 'url'".
    if (target == args.end() || !target->is_string()) return missing_argument("string", key);
    auto opened = url ? c.platform.open_url(*target) : c.platform.reveal_item(*target);
    if (!opened) return opened.error();
    return json(nullptr);
}

// Version, name and identifier come from the compiled-in config, and the shell version from the
// platform; every other member of the family gets null.
Result<json> app_info(CommandContext& c, std::string_view name, Args) {
    auto item = member(name);
    if (item == "version") return json(config::version);
    if (item == "name") return json(config::product_name);
    if (item == "identifier") return json(config::identifier);
    if (item == "shell_version") return json(c.platform.shell_version());
    // Accepted for the page's information API; nothing to report or register here.
    return json(nullptr);
}

// Short aliases keep each table row on one line.
constexpr auto app = Access::app;
constexpr auto granted = Access::granted;
constexpr auto on_main = Runs::main;
constexpr auto on_worker = Runs::worker;
constexpr auto on_store = Runs::store;

// Each row holds the name, the access, the thread and the handler. The two sound commands are the
// only rows with Access::app and the only ones that run on a worker; the store commands and
// resources.close run on the store thread, and all other rows run on the main thread.
const Command table[] = {
    {"sounds_status", app, on_worker, sounds_status_command},
    {"install_sounds", app, on_worker, install_sounds_command},

    {"event.listen", granted, on_main, event_command},
    {"event.unlisten", granted, on_main, event_command},
    {"event.emit", granted, on_main, event_command},
    {"event.emit_to", granted, on_main, event_command},

    {"store.load", granted, on_store, store_command},
    {"store.get_store", granted, on_store, store_command},
    {"store.set", granted, on_store, store_command},
    {"store.get", granted, on_store, store_command},
    {"store.has", granted, on_store, store_command},
    {"store.delete", granted, on_store, store_command},
    {"store.clear", granted, on_store, store_command},
    {"store.reset", granted, on_store, store_command},
    {"store.keys", granted, on_store, store_command},
    {"store.values", granted, on_store, store_command},
    {"store.entries", granted, on_store, store_command},
    {"store.length", granted, on_store, store_command},
    {"store.reload", granted, on_store, store_command},
    {"store.save", granted, on_store, store_command},
    {"store.unreadable_backup", granted, on_store, store_command},
    {"resources.close", granted, on_store, close_resource},

    {"path.resolve_directory", granted, on_main, path_command_entry},
    {"path.resolve", granted, on_main, path_command_entry},
    {"path.normalize", granted, on_main, path_command_entry},
    {"path.join", granted, on_main, path_command_entry},
    {"path.dirname", granted, on_main, path_command_entry},
    {"path.extname", granted, on_main, path_command_entry},
    {"path.basename", granted, on_main, path_command_entry},
    {"path.is_absolute", granted, on_main, path_command_entry},

    {"opener.open_url", granted, on_main, opener_command},
    {"opener.reveal_item_in_dir", granted, on_main, opener_command},

    {"app.version", granted, on_main, app_info},
    {"app.name", granted, on_main, app_info},
    {"app.identifier", granted, on_main, app_info},
    {"app.shell_version", granted, on_main, app_info},
    {"app.bundle_type", granted, on_main, app_info},
    {"app.register_listener", granted, on_main, app_info},
    {"app.remove_listener", granted, on_main, app_info},
};

}  // namespace

// The span views a static array, so it stays valid for the whole run of the program.
std::span<const Command> command_table() { return table; }

}  // namespace sonavel
