#pragma once

#include <string_view>

namespace sonavel {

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

}  // namespace sonavel
