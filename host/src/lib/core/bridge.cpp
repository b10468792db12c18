#include "bridge.hpp"

#include <algorithm>
#include <cctype>

#include "config.hpp"
#include "json_limits.hpp"
#include "path_commands.hpp"
#include "url.hpp"

using nlohmann::json;

namespace sonavel {

bool is_valid_event_name(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

Bridge::Bridge(BridgeHost host, std::vector<std::string> own_origins, std::string token, CommandTable commands,
               StoreService& stores, TaskPool& pool, std::optional<std::filesystem::path> app_data)
    : m_host(std::move(host)), m_own_origins(std::move(own_origins)), m_token(std::move(token)),
      m_commands(std::move(commands)), m_stores(stores), m_pool(pool), m_app_data(std::move(app_data)) {}

void Bridge::handle(PageCall call) {
    if (!within_json_depth(call.message)) return call.reply(fail("malformed bridge message: " + too_deep_text()));
    json message = json::parse(call.message, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return call.reply(fail("malformed bridge message"));

    auto origin = url_origin(call.page_url);
    bool own_origin = std::find(m_own_origins.begin(), m_own_origins.end(), origin) != m_own_origins.end();
    // Frames of other origins never see the token, so they cannot pass as the page.
    bool own_page = own_origin && message.value("token", json()) == m_token;

    std::string command = message["cmd"].get<std::string>();
    json args = message.value("args", json::object());
    if (args.is_null()) args = json::object();

    switch (check_call(command, Caller{call.window_label, own_page}, args)) {
    case Verdict::not_found:
        return call.reply(fail("command " + command + " not found"));
    case Verdict::refused:
        return call.reply(fail("command " + command + " not allowed"));
    case Verdict::allowed:
        break;
    }

    if (auto found = m_commands.find(command); found != m_commands.end()) {
        m_pool.post([this, run = found->second, args = std::move(args), reply = std::move(call.reply)]() mutable {
            auto result = run(args);
            m_host.post_to_main([reply = std::move(reply), result = std::move(result)]() mutable {
                reply(std::move(result));
            });
        });
        return;
    }
    call.reply(run_builtin(command, args));
}

Result<json> Bridge::run_builtin(std::string_view command, const json& args) {
    auto dot = command.find('.');
    auto family = command.substr(0, dot), name = command.substr(dot == std::string_view::npos ? command.size() : dot + 1);
    if (family == "event") return event_command(name, args);
    if (family == "store") return m_stores.call(name, args);
    if (family == "path") return path_command(name, args, m_app_data);
    if (family == "resources" && name == "close") {
        auto rid = args.find("rid");
        if (rid == args.end() || !rid->is_number_integer()) return fail("missing resource id 'rid'");
        auto closed = m_stores.close(rid->get<std::int64_t>());
        if (!closed) return closed.error();
        return json(nullptr);
    }
    if (family == "opener") {
        auto key = name == "open_url" ? "url" : "path";
        auto target = args.find(key);
        if (target == args.end() || !target->is_string()) return fail(std::string("missing string argument '") + key + "'");
        auto opened = name == "open_url" ? m_host.open_url(*target) : m_host.reveal_item(*target);
        if (!opened) return opened.error();
        return json(nullptr);
    }
    if (family == "app") {
        if (name == "version") return json(config::version);
        if (name == "name") return json(config::product_name);
        if (name == "identifier") return json(config::identifier);
        if (name == "shell_version") return json(m_host.shell_version);
        if (name == "bundle_type" || name == "register_listener" || name == "remove_listener") return json(nullptr);
    }
    return fail("command " + std::string(command) + " is not available");
}

Result<json> Bridge::event_command(std::string_view command, const json& args) {
    auto event_arg = args.find("event");
    if (event_arg == args.end() || !event_arg->is_string() || !is_valid_event_name(event_arg->get_ref<const std::string&>()))
        return fail("invalid event name");
    const std::string& event = event_arg->get_ref<const std::string&>();

    if (command == "listen") {
        m_page_events.insert(event);
        return json(nullptr);
    }
    if (command == "unlisten") {
        m_page_events.erase(event);
        return json(nullptr);
    }
    auto payload = args.find("payload");
    std::string text = payload == args.end() ? "null" : payload->dump(-1, ' ', false, json::error_handler_t::replace);
    if (command == "emit") {
        broadcast(event, text, true);
        return json(nullptr);
    }
    if (command == "emit_to") {
        auto target = args.find("target");
        bool to_main = target != args.end() && *target == config::main_window_label;
        broadcast(event, text, to_main);
        return json(nullptr);
    }
    return fail("unknown event command");
}

void Bridge::page_gone() { m_page_events.clear(); }

void Bridge::listen(std::string event, EventListener listener) {
    m_listeners[std::move(event)].push_back(std::move(listener));
}

void Bridge::emit(std::string event, json payload) {
    auto text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    m_host.post_to_main([this, event = std::move(event), text = std::move(text)] { broadcast(event, text, true); });
}

void Bridge::emit_ordered(std::string event, const nlohmann::ordered_json& payload) {
    auto text = payload.dump(-1, ' ', false, json::error_handler_t::replace);
    m_host.post_to_main([this, event = std::move(event), text = std::move(text)] { broadcast(event, text, true); });
}

void Bridge::broadcast(const std::string& event, const std::string& payload_json, bool to_page) {
    if (auto found = m_listeners.find(event); found != m_listeners.end())
        for (auto& listener : found->second) listener(payload_json);
    if (to_page && m_page_events.contains(event) && m_host.page_exists()) m_host.deliver_to_page(event, payload_json);
}

}  // namespace sonavel
