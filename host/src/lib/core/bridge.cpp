#include "bridge.hpp"

#include <algorithm>

#include "commands.hpp"
#include "json_limits.hpp"
#include "trace_marks.hpp"
#include "url.hpp"

using nlohmann::json;

namespace sonavel {

const Command* find_command(std::span<const Command> commands, std::string_view name) {
    auto found = std::find_if(commands.begin(), commands.end(), [name](const Command& c) { return c.name == name; });
    return found == commands.end() ? nullptr : &*found;
}

Bridge::Bridge(std::function<void(std::function<void()>)> post_to_main, std::vector<std::string> own_origins,
               std::string token, std::span<const Command> commands, CommandContext& context, Executors executors)
    : m_post_to_main(std::move(post_to_main)), m_own_origins(std::move(own_origins)), m_token(std::move(token)),
      m_commands(commands), m_context(context), m_executors(executors) {}

void Bridge::handle(PageCall call) {
    if (!within_json_depth(call.message)) return call.reply(fail("malformed bridge message: " + too_deep_text()));
    json message = json::parse(call.message, nullptr, false);
    if (message.is_discarded() || !message.is_object() || !message.contains("cmd") || !message["cmd"].is_string())
        return call.reply(fail("malformed bridge message"));

    auto origin = url_origin(call.page_url);
    bool own_origin = std::find(m_own_origins.begin(), m_own_origins.end(), origin) != m_own_origins.end();
    // Frames of other origins never see the token, so they cannot pass as the page.
    bool own_page = own_origin && message.value("token", json()) == m_token;

    std::string name = message["cmd"].get<std::string>();
    if (tracing() && m_traced.insert(name).second) {
        trace_mark("asked " + name);
        call.reply = [name, reply = std::move(call.reply)](Result<json> result) {
            trace_mark("answered " + name);
            reply(std::move(result));
        };
    }
    json args = message.value("args", json::object());
    if (args.is_null()) args = json::object();

    const Command* command = find_command(m_commands, name);
    std::optional<Access> access;
    if (command) access = command->access;
    switch (check_call(name, access, Caller{call.window_label, own_page}, args)) {
    case Verdict::not_found:
        return call.reply(fail("command " + name + " not found"));
    case Verdict::refused:
        return call.reply(fail("command " + name + " not allowed"));
    case Verdict::allowed:
        break;
    }
    // Granted to the page, but nothing of it exists in this host.
    if (!command) return call.reply(fail("command " + name + " is not available"));

    if (command->runs == Runs::main) return call.reply(command->run(m_context, name, args));
    TaskPool& executor = command->runs == Runs::store ? m_executors.store : m_executors.workers;
    executor.post([this, command, name = std::move(name), args = std::move(args), reply = std::move(call.reply),
                   lifeline = m_context.lifeline]() mutable {
        // Work that starts or ends after the application has gone touches nothing
        // of it. Its reply holds the page's objects, which only the main thread may
        // release; the process is ending, so it is let go instead.
        auto abandon = [&reply] { (void)new std::function<void(Result<json>)>(std::move(reply)); };
        if (!lifeline->open()) return abandon();
        auto result = command->run(m_context, name, args);
        bool posted = lifeline->run([&] {
            m_post_to_main(
                [reply = std::move(reply), result = std::move(result)]() mutable { reply(std::move(result)); });
        });
        if (!posted) abandon();
    });
}

}  // namespace sonavel
