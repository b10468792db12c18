#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace sonavel {

// The script that hands one event to the page's bridge client. Both pieces are
// JSON texts, so they are valid script literals.
inline std::string delivery_script(const std::string& event, const std::string& payload_json) {
    return "window.__SONAVEL_IPC__&&window.__SONAVEL_IPC__.deliver(" + nlohmann::json(event).dump() + "," +
           payload_json + ")";
}

}  // namespace sonavel
