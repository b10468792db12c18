/*
 * Builds the window's WebKit view on an ephemeral context with the app's schemes registered. It
 * injects the bridge script into the page origin's top-frame documents and turns each script
 * message with reply into a PageCall for `on_call`, whose `reply` answers the page later.
 * Navigation policy keeps the view on allowed addresses and refuses every new window. A committed
 * load or a dead web process both report through `on_page_gone`. Every signal handler gets the raw
 * `this` and is disconnected in the destructor.
 */
#include "webview.hpp"

#include <memory>

#include "core/navigation.hpp"
#include "core/trace_marks.hpp"
#include "gtk/ipc_script.hpp"
#include "gtk/schemes.hpp"

namespace sonavel {
namespace {

using user_script_ptr = handle<WebKitUserScript, webkit_user_script_unref>;
using script_reply_ptr = std::shared_ptr<WebKitScriptMessageReply>;

}  // namespace

WebView::WebView(WebViewOptions options) : m_options(std::move(options)) {
    // Nothing of the page needs a disk cache: it all comes from the two schemes.
    m_context = gobject_ptr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    register_schemes(m_context.get(), m_options.assets, m_options.app_data, m_options.page_origin);

    m_content = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The script carries this launch's token; it is injected at document start, so it runs before
    // any of the page's own scripts.
    std::string source = injected_script(m_options.token);
    // Only the page's own documents get the bridge and its token.
    std::string own_documents = m_options.page_origin + "/*";
    const gchar* allowed[] = {own_documents.c_str(), nullptr};
    user_script_ptr script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr));
    webkit_user_content_manager_add_script(m_content.get(), script.get());
    std::string handler(ipc_handler_name);
    std::string signal = "script-message-with-reply-received::" + handler;
    // The signal detail is the handler name, so only messages to that handler reach on_message; it
    // is connected before registering, so no message arrives without a handler.
    g_signal_connect(m_content.get(), signal.c_str(), G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), handler.c_str(), nullptr);

    // Web Audio stays suspended under the default autoplay policy.
    auto policies = gobject_ptr<WebKitWebsitePolicies>::adopt(
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    // The view is a GtkWidget born with a floating reference; sinking it gives this object a real
    // one, which keeps the view alive when show_message takes it out of the window.
    m_view = gobject_ptr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                       m_content.get(), "website-policies", policies.get(), nullptr))));
    // The page is a few flat layers; compositing them through GL costs far more
    // CPU than painting them (measured: a playing mix at 83 % of a core without
    // a GPU, 26 % painted), and the app plays for hours.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view.get()),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    g_signal_connect(m_view.get(), "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view.get(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                         if (event == WEBKIT_LOAD_STARTED) trace_mark("load-started");
                         if (event == WEBKIT_LOAD_COMMITTED) trace_mark("committed");
                         if (event == WEBKIT_LOAD_FINISHED) trace_mark("loaded");
                         auto& gone = static_cast<WebView*>(self)->m_options.on_page_gone;
                         // This fires on every commit, the first page's included, since each
                         // commit drops the previous document and any calls it had pending.
                         if (event == WEBKIT_LOAD_COMMITTED && gone) gone();
                     }),
                     this);
    g_signal_connect(m_view.get(), "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
                         auto& gone = static_cast<WebView*>(self)->m_options.on_page_gone;
                         if (gone) gone();
                     }),
                     this);
}

WebView::~WebView() {
    // The handlers hold a raw `this`; disconnecting here, before the members drop their
    // references, keeps a later emission from reaching a destroyed WebView.
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    g_signal_handlers_disconnect_by_data(m_view.get(), this);
}

// The one view stays on the page: a dropped file or link, a link the page
// follows, or a script cannot take it elsewhere, and no second window opens.
gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer data) {
    // Response decisions are left to WebKit's default; navigation and new-window decisions both
    // carry a navigation action, so the cast below holds.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* self = static_cast<WebView*>(data);
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Returning TRUE marks the decision as handled (here ignored); FALSE lets WebKit go ahead with
    // the navigation.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri ||
        !allows_navigation(uri, self->m_options.page_origin)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

void WebView::load(const std::string& url) { webkit_web_view_load_uri(m_view.get(), url.c_str()); }

void WebView::attach(GtkWindow* window) {
    m_window = window;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_view.get()));
    gtk_widget_show(GTK_WIDGET(m_view.get()));
}

void WebView::show_message(std::string_view text) {
    // Before attach there is no window to hold the label, so the call does nothing.
    if (!m_window) return;
    // The window keeps the view alive through our reference, off screen.
    gtk_container_remove(GTK_CONTAINER(m_window), GTK_WIDGET(m_view.get()));
    // A copy, because the view need not end in a NUL that gtk_label_new expects.
    std::string owned(text);
    GtkWidget* label = gtk_label_new(owned.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    gtk_widget_set_margin_start(label, 24);
    gtk_widget_set_margin_end(label, 24);
    gtk_container_add(GTK_CONTAINER(m_window), label);
    gtk_widget_show(label);
}

void WebView::evaluate(const std::string& script) {
    // Fire and forget: no cancellable and no callback, so the result and any script error are
    // dropped; -1 means the script is NUL-terminated.
    webkit_web_view_evaluate_javascript(m_view.get(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<WebView*>(data);
    // A message that is not a string reaches on_call as an empty message instead of being refused.
    gchar_ptr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    // The reply is referenced and shared, so it stays alive in every copy of the reply callback,
    // however long after on_message returns that callback runs; the last copy unrefs it.
    script_reply_ptr held(webkit_script_message_reply_ref(reply), webkit_script_message_reply_unref);
    // Kept so the reply can create its JS string in the page's context later.
    auto context = gobject_ptr<JSCContext>::ref(jsc_value_get_context(value));
    const gchar* uri = webkit_web_view_get_uri(self->m_view.get());

    PageCall call;
    call.window_label = self->m_options.window_label;
    call.page_url = uri ? uri : "";
    call.message = text ? text.get() : "";
    call.reply = [held, context](Result<nlohmann::json> result) {
        if (result) {
            // Compact JSON, non-ASCII left unescaped, invalid UTF-8 replaced instead of throwing;
            // the page receives it as a string.
            auto json_text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            auto reply_value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context.get(), json_text.c_str()));
            webkit_script_message_reply_return_value(held.get(), reply_value.get());
        } else {
            webkit_script_message_reply_return_error_message(held.get(), result.error().message.c_str());
        }
    };
    self->m_options.on_call(std::move(call));
    // TRUE tells WebKit this handler answers the reply, possibly later through `call.reply`.
    return TRUE;
}

}  // namespace sonavel
