#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace sonavel {

// The message handler the injected script posts to.
inline constexpr std::string_view ipc_handler_name = "sonavel";

// Injected before any page script, into the top frame only. Its global is the
// marker that the page runs inside the host; the typed client lives in the page.
// "%TOKEN%" is replaced by this launch's token, which frames of other origins never see.
inline constexpr std::string_view ipc_script = R"JS((() => {
  const handler = window.webkit.messageHandlers.sonavel;
  const token = "%TOKEN%";
  let sink = null;
  Object.defineProperty(window, "__SONAVEL_IPC__", {
    value: Object.freeze({
      invoke: (cmd, args) =>
        handler.postMessage(JSON.stringify({ token, cmd, args: args ?? {} })).then((reply) => JSON.parse(reply)),
      setEventSink: (fn) => { sink = fn; },
      deliver: (event, payload) => { if (sink) sink(event, payload); },
    }),
  });
})();)JS";

// The injected script for one launch's token.
inline std::string injected_script(std::string_view token) {
    std::string script(ipc_script);
    script.replace(script.find("%TOKEN%"), 7, token);
    return script;
}

// The script that hands one event to the page's sink. Both pieces are JSON
// texts, so they are valid script literals.
inline std::string delivery_script(const std::string& event, const std::string& payload_json) {
    return "window.__SONAVEL_IPC__&&window.__SONAVEL_IPC__.deliver(" + nlohmann::json(event).dump() + "," +
           payload_json + ")";
}

}  // namespace sonavel
