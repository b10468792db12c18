/*
 * Keeps the host's event listeners and the set of names the page listens to, and sends each event
 * to both. Emits from any thread are turned into JSON text and posted to the main thread, where
 * broadcast delivers them.
 */
#include "events.hpp"

#include <algorithm>
#include <cctype>

using nlohmann::json;

namespace sonavel {

bool is_valid_event_name(std::string_view name) {
    // Accepts non-empty names made only of letters, digits and "-", "/", ":", "_": "sound:done"
    // passes, "" and "a b" fail.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
    });
}

EventHub::EventHub(EventHost host) : m_host(std::move(host)) {}

void EventHub::listen(std::string event, EventListener listener) {
    m_listeners[std::move(event)].push_back(std::move(listener));
}

std::vector<std::string> EventHub::listened() const {
    std::vector<std::string> names;
    for (const auto& [name, listeners] : m_listeners)
        if (!listeners.empty()) names.push_back(name);
    return names;
}

void EventHub::emit(std::string_view event, const json& payload) {
    post(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

void EventHub::emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) {
    post(event, payload.dump(-1, ' ', false, json::error_handler_t::replace));
}

// The event name is copied into the callback because the caller's view may not live until the main
// thread runs it.
void EventHub::post(std::string_view event, std::string payload_json) {
    m_host.post_to_main(
        [this, event = std::string(event), text = std::move(payload_json)] { broadcast(event, text, true); });
}

void EventHub::page_listen(std::string_view event) {
    // The set keeps one entry however often a name is listened to, yet the host hook runs on every
    // call.
    m_page_events.emplace(event);
    if (m_host.page_listened) m_host.page_listened(event);
}

void EventHub::page_unlisten(std::string_view event) {
    // One unlisten removes the name, whatever number of listens came before it.
    if (auto found = m_page_events.find(event); found != m_page_events.end()) m_page_events.erase(found);
}

void EventHub::page_gone() { m_page_events.clear(); }

void EventHub::broadcast(const std::string& event, const std::string& payload_json, bool to_page) {
    if (auto found = m_listeners.find(event); found != m_listeners.end())
        for (auto& listener : found->second) listener(payload_json);
    // The page gets the event only when all three hold: to_page is set, it listens to the name,
    // and its window exists.
    if (to_page && m_page_events.contains(event) && m_host.page_exists()) m_host.deliver_to_page(event, payload_json);
}

}  // namespace sonavel
