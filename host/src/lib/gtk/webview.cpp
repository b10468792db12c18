#include "webview.hpp"

#include <gio/gio.h>

#include "core/config.hpp"
#include "gtk/ipc_script.hpp"
#include "gtk/main_thread.hpp"
#include "gtk/schemes.hpp"

namespace sonavel {
namespace {

std::string random_token() {
    gchar_ptr a(g_uuid_string_random()), b(g_uuid_string_random());
    return std::string(a.get()) + b.get();
}

std::string injected_script(const std::string& token) {
    std::string script(ipc_script);
    script.replace(script.find("%TOKEN%"), 7, token);
    return script;
}

Result<void> launch_uri(const std::string& uri) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw)) {
        gerror_ptr error(raw);
        return fail(error ? error->message : "cannot open " + uri);
    }
    return {};
}

std::string shell_version() {
    return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
           std::to_string(webkit_get_micro_version());
}

}  // namespace

Shell::Shell(ShellOptions options) : m_options(std::move(options)) {
    // Nothing of the page needs a disk cache: it all comes from the two schemes.
    m_context = gobject_ptr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
    register_schemes(m_context.get(), m_options.assets, m_options.app_data, m_options.page_origin);

    std::weak_ptr<bool> alive = m_alive;
    auto guarded_post = [alive](std::function<void()> task) {
        post_to_main([alive, task = std::move(task)] {
            if (alive.lock()) task();
        });
    };
    m_stores = std::make_unique<StoreService>(m_options.app_data, [alive](auto delay, std::function<void()> task) {
        run_after(delay, [alive, task = std::move(task)] {
            if (alive.lock()) task();
        });
    });
    m_pool = std::make_unique<TaskPool>(2);

    BridgeHost host;
    host.post_to_main = guarded_post;
    host.deliver_to_page = [this](const std::string& event, const std::string& payload) { deliver(event, payload); };
    host.page_exists = [this] { return m_window != nullptr; };
    host.open_url = launch_uri;
    host.reveal_item = [](const std::string& path) {
        auto file = gobject_ptr<GFile>::adopt(g_file_new_for_path(path.c_str()));
        auto parent = gobject_ptr<GFile>::adopt(g_file_get_parent(file.get()));
        gchar_ptr uri(g_file_get_uri(parent ? parent.get() : file.get()));
        return launch_uri(uri.get());
    };
    host.shell_version = shell_version();
    std::string token = random_token();
    m_bridge = std::make_unique<Bridge>(std::move(host), std::vector<std::string>{m_options.page_origin}, token,
                                        m_options.commands, *m_stores, *m_pool, m_options.app_data);

    m_content = gobject_ptr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    auto script = injected_script(token);
    WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                           WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content.get(), user_script);
    webkit_user_script_unref(user_script);
    g_signal_connect(m_content.get(), "script-message-with-reply-received::sonavel", G_CALLBACK(on_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), "sonavel", nullptr);

    // Web Audio stays suspended under the default autoplay policy.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager",
                                          m_content.get(), "website-policies", policies, nullptr));
    g_object_unref(policies);
    g_object_ref_sink(m_view);
    // The page is a few flat layers; compositing them through GL costs far more
    // CPU than painting them (measured: a playing mix at 83 % of a core without
    // a GPU, 26 % painted), and the app plays for hours.
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(m_view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

Shell::~Shell() {
    g_signal_handlers_disconnect_by_data(m_content.get(), this);
    m_pool.reset();
    m_stores->save_all();
    g_object_unref(m_view);
}

void Shell::attach(GtkWindow* window, const std::string& url) {
    m_window = window;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(m_view));
    gtk_widget_show(GTK_WIDGET(m_view));
    webkit_web_view_load_uri(m_view, url.c_str());
}

gboolean Shell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* self = static_cast<Shell*>(data);
    gchar_ptr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
    auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                          webkit_script_message_reply_unref);
    auto context = gobject_ptr<JSCContext>::ref(jsc_value_get_context(value));
    const gchar* uri = webkit_web_view_get_uri(self->m_view);

    PageCall call;
    call.window_label = self->m_options.window_label;
    call.page_url = uri ? uri : "";
    call.message = text ? text.get() : "";
    call.reply = [held, context](Result<nlohmann::json> result) {
        if (result) {
            auto json_text = result->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            auto reply_value = gobject_ptr<JSCValue>::adopt(jsc_value_new_string(context.get(), json_text.c_str()));
            webkit_script_message_reply_return_value(held.get(), reply_value.get());
        } else {
            webkit_script_message_reply_return_error_message(held.get(), result.error().message.c_str());
        }
    };
    self->m_bridge->handle(std::move(call));
    return TRUE;
}

void Shell::deliver(const std::string& event, const std::string& payload_json) {
    // Both pieces are JSON texts, so they are valid script literals.
    std::string script = "window.__SONAVEL_IPC__&&window.__SONAVEL_IPC__.deliver(" + nlohmann::json(event).dump() +
                         "," + payload_json + ")";
    webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace sonavel
