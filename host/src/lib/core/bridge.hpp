#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "permissions.hpp"
#include "result.hpp"
#include "store.hpp"
#include "task_pool.hpp"

namespace sonavel {

// An application command; runs on a worker thread.
using AppCommand = std::function<Result<nlohmann::json>(const nlohmann::json& args)>;
using CommandTable = std::map<std::string, AppCommand, std::less<>>;

// What the bridge needs from the platform.
struct BridgeHost {
    // Runs a callback on the main thread; callable from any thread.
    std::function<void(std::function<void()>)> post_to_main;
    // Delivers an event to the page (main thread only).
    std::function<void(const std::string& event, const std::string& payload_json)> deliver_to_page;
    // Whether the window that delivers events exists now.
    std::function<bool()> page_exists = [] { return true; };
    std::function<Result<void>(const std::string& url)> open_url;
    std::function<Result<void>(const std::string& path)> reveal_item;
    std::string shell_version;
};

// A page call: sender, its message text, and how to answer it (main thread).
struct PageCall {
    std::string window_label;
    std::string page_url;
    std::string message;
    std::function<void(Result<nlohmann::json>)> reply;
};

using EventListener = std::function<void(std::string_view payload_json)>;

// Routes page calls (after the permission check) to the command table, the
// store and path services, and the event hub; sends events both ways.
// Everything but `emit` runs on the main thread.
class Bridge {
public:
    Bridge(BridgeHost host, std::vector<std::string> own_origins, std::string token, CommandTable commands,
           StoreService& stores, TaskPool& pool, std::optional<std::filesystem::path> app_data);

    void handle(PageCall call);

    // Host listeners get the payload as JSON text.
    void listen(std::string event, EventListener listener);
    // Broadcasts a host event to host listeners and the page; from any thread.
    void emit(std::string event, nlohmann::json payload);
    // The same, keeping the payload's members in their given order.
    void emit_ordered(std::string event, const nlohmann::ordered_json& payload);
    // The page's document is going: what it listened for dies with it.
    void page_gone();

    const std::string& token() const { return m_token; }

private:
    Result<nlohmann::json> run_builtin(std::string_view command, const nlohmann::json& args);
    Result<nlohmann::json> event_command(std::string_view command, const nlohmann::json& args);
    void broadcast(const std::string& event, const std::string& payload_json, bool to_page);

    BridgeHost m_host;
    std::vector<std::string> m_own_origins;
    std::string m_token;
    CommandTable m_commands;
    StoreService& m_stores;
    TaskPool& m_pool;
    std::optional<std::filesystem::path> m_app_data;
    std::map<std::string, std::vector<EventListener>, std::less<>> m_listeners;
    std::set<std::string, std::less<>> m_page_events;
};

bool is_valid_event_name(std::string_view name);

}  // namespace sonavel
