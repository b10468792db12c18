#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sonavel {

using EventListener = std::function<void(std::string_view payload_json)>;

// What the event hub needs from the platform.
struct EventHost {
    // Runs a callback on the main thread; callable from any thread.
    std::function<void(std::function<void()>)> post_to_main;
    // Delivers an event to the page (main thread only).
    std::function<void(const std::string& event, const std::string& payload_json)> deliver_to_page;
    // Whether the window that delivers events exists now.
    std::function<bool()> page_exists = [] { return true; };
    // The page started listening to an event (main thread): a page that
    // listens is one that takes the host's requests.
    std::function<void(std::string_view event)> page_listened = [](std::string_view) {};
};

// Named events in both directions: host listeners, the names the page listens
// to, and broadcasting to both. Everything but `emit` runs on the main thread.
class EventHub {
public:
    explicit EventHub(EventHost host);

    // Host listeners get the payload as JSON text.
    void listen(std::string event, EventListener listener);
    // The names that have host listeners, sorted.
    std::vector<std::string> listened() const;

    // Broadcasts a host event to host listeners and the page; from any thread.
    void emit(std::string_view event, const nlohmann::json& payload);
    // The same, keeping the payload's members in their given order.
    void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload);

    // The page's own subscriptions.
    void page_listen(std::string_view event);
    void page_unlisten(std::string_view event);
    // The page's document is going: what it listened for dies with it.
    void page_gone();

    // Hands an event to the host listeners and, when `to_page` and the page
    // listens to it, to the page.
    void broadcast(const std::string& event, const std::string& payload_json, bool to_page);

private:
    void post(std::string_view event, std::string payload_json);

    EventHost m_host;
    std::map<std::string, std::vector<EventListener>, std::less<>> m_listeners;
    std::set<std::string, std::less<>> m_page_events;
};

bool is_valid_event_name(std::string_view name);

}  // namespace sonavel
