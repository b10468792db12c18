#pragma once

// The one door to libcurl: owned handles, and curl's failures turned into our errors.

#include <curl/curl.h>

#include <string>
#include <string_view>

#include "core/handle.hpp"
#include "core/result.hpp"

namespace sonavel::curl {

using easy_handle = handle<CURL, curl_easy_cleanup>;

// curl_global_init once per process, before the first handle.
Result<void> init_once();

Result<easy_handle> make_easy();

// Sets an option; the failure names the option's problem in curl's words.
template <typename T>
Result<void> set(CURL* easy, CURLoption option, T value) {
    CURLcode code = curl_easy_setopt(easy, option, value);
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));
    return {};
}

// "<kind> for url (<url>): <detail>": curl's own words about a failed transfer.
Error transfer_error(CURLcode code, std::string_view url, std::string_view detail);

}  // namespace sonavel::curl
