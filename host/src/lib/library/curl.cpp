/*
 * Wraps libcurl setup: global initialisation runs once per process and its outcome is kept, each
 * handle is created only after it, and failed transfers become errors in curl's words.
 */
#include "curl.hpp"

#include <mutex>

namespace sonavel::curl {

Result<void> init_once() {
    static std::once_flag once;
    static CURLcode code = CURLE_OK;
    // Thread-safe; a failed init is not retried, so each later call reports the same code.
    std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

Result<easy_handle> make_easy() {
    if (auto ready = init_once(); !ready) return ready.error();
    easy_handle easy(curl_easy_init());
    if (!easy) return fail("cannot create an HTTP client handle");
    return easy;
}

Error transfer_error(CURLcode code, std::string_view url, std::string_view detail) {
    std::string text = std::string(curl_easy_strerror(code)) + " for url (" + std::string(url) + ")";
    if (!detail.empty()) text += ": " + std::string(detail);
    return fail(std::move(text));
}

}  // namespace sonavel::curl
