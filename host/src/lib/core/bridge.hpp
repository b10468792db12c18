#pragma once

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "permissions.hpp"
#include "result.hpp"
#include "task_pool.hpp"

namespace sonavel {

struct CommandContext;

// Where a command runs: quick ones that touch no disk on the main loop, the
// store's in order on the store's own thread, the rest on a worker.
enum class Runs { main, store, worker };

// The threads commands run on besides the main one.
struct Executors {
    TaskPool& workers;
    TaskPool& store;  // one thread: the store's commands keep their order
};

// One command the page can call: its whole name ("store.load", "sounds_status"),
// who may call it, where it runs, and what it does. `name` is the called name,
// so one handler can serve a family.
struct Command {
    std::string_view name;
    Access access;
    Runs runs;
    std::function<Result<nlohmann::json>(CommandContext& context, std::string_view name, const nlohmann::json& args)>
        run;
};

const Command* find_command(std::span<const Command> commands, std::string_view name);

// A page call: sender, its message text, and how to answer it (main thread).
struct PageCall {
    std::string window_label;
    std::string page_url;
    std::string message;
    std::function<void(Result<nlohmann::json>)> reply;
};

// Checks a page call (origin, token, permission) and runs its command where
// the command table says; the reply always comes on the main thread.
class Bridge {
public:
    Bridge(std::function<void(std::function<void()>)> post_to_main, std::vector<std::string> own_origins,
           std::string token, std::span<const Command> commands, CommandContext& context, Executors executors);

    void handle(PageCall call);

    const std::string& token() const { return m_token; }

private:
    std::function<void(std::function<void()>)> m_post_to_main;
    std::vector<std::string> m_own_origins;
    std::string m_token;
    std::span<const Command> m_commands;
    CommandContext& m_context;
    Executors m_executors;
    std::set<std::string> m_traced;
};

}  // namespace sonavel
