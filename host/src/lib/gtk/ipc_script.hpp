#pragma once

#include <string>
#include <string_view>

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

}  // namespace sonavel
