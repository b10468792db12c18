#include "download.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "library/curl.hpp"
#include "library/http_status.hpp"

namespace sonavel {
namespace {

using clock = std::chrono::steady_clock;

constexpr long max_redirects = 10;

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// The value of `line` when it is the header `name`, compared without case.
std::optional<std::string_view> header_value(std::string_view line, std::string_view name) {
    if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != name[i]) return std::nullopt;
    return trim(line.substr(name.size() + 1));
}

struct Transfer {
    CURL* easy = nullptr;
    const ProgressSink* progress = nullptr;
    const StopFlag* stop = nullptr;
    std::uint64_t max_bytes = 0;
    PackBuffer body;

    // Headers of the response being read; redirects and interim answers reset them.
    bool has_location = false;
    std::optional<std::uint64_t> content_length;

    std::optional<ProgressMeter> meter;  // set once the final response's headers are in
    std::optional<Error> refusal;        // our own reason to abort the transfer
    bool stopped = false;

    bool should_stop() {
        if (!stopped && *stop && (*stop)()) stopped = true;
        return stopped;
    }

    // False aborts: the status is outside 200..299.
    bool too_large(std::uint64_t bytes) {
        if (bytes <= max_bytes) return false;
        refusal = fail(pack_too_large(max_bytes));
        return true;
    }

    bool headers_complete() {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        bool interim = code / 100 == 1;
        bool followed = code / 100 == 3 && has_location;
        if (interim || followed) {
            has_location = false;
            content_length.reset();
            return true;
        }
        if (code < 200 || code > 299) {
            refusal = fail("下载失败: HTTP " + std::to_string(code) + " " + std::string(reason_phrase(code)));
            return false;
        }
        // An announced length over the bound fails before any of the body is read.
        if (content_length && too_large(*content_length)) return false;
        meter.emplace(content_length, clock::now());
        return true;
    }

    bool header_line(std::string_view line) {
        if (meter) return true;  // trailers after the body
        std::string_view text = trim(line);
        if (text.empty()) return headers_complete();
        if (text.starts_with("HTTP/")) {
            has_location = false;
            content_length.reset();
        } else if (header_value(text, "location")) {
            has_location = true;
        } else if (auto value = header_value(text, "content-length")) {
            std::uint64_t length = 0;
            auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
            if (ec == std::errc() && end == value->data() + value->size()) content_length = length;
        }
        return true;
    }

    bool body_chunk(std::span<const char> chunk) {
        if (should_stop()) return false;
        if (!meter) {
            // A file:// pack has no headers; curl knows its size from the file itself.
            curl_off_t known = -1;
            if (!content_length && curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &known) == CURLE_OK &&
                known >= 0)
                content_length = static_cast<std::uint64_t>(known);
            if (content_length && too_large(*content_length)) return false;
            meter.emplace(content_length, clock::now());
        }
        if (too_large(body.size() + chunk.size())) return false;
        body.append(chunk);
        if (auto sample = meter->add(chunk.size(), clock::now()); sample && *progress) (*progress)(*sample);
        return true;
    }
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.header_line({data, size * count}) ? size * count : 0;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    return transfer.body_chunk({data, size * count}) ? size * count : 0;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->should_stop() ? 1 : 0;
}

// curl takes either its default bundle or a blob; the extra authority joins the default one.
std::string trust_bundle(CURL* easy, const std::string& extra_ca_pem) {
    std::string bundle;
    char* system_bundle = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
        std::ifstream file(system_bundle, std::ios::binary);
        std::ostringstream text;
        text << file.rdbuf();
        bundle = text.str();
    }
    if (!bundle.empty() && bundle.back() != '\n') bundle += '\n';
    return bundle + extra_ca_pem;
}

// A file:// pack must be a regular file: opening a FIFO waits for a writer
// and a device can be read for ever, and neither would heed a quit. Checked
// without waiting, as the library's own files are; what cannot be opened is
// left for curl to report in its words.
Result<void> refuse_special_file(const std::string& url) {
    handle<CURLU, curl_url_cleanup> parsed(curl_url());
    if (!parsed) return fail("cannot parse the sound pack's address");
    char* raw = nullptr;
    if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PATH, &raw, CURLU_URLDECODE) != CURLUE_OK || !raw)
        return {};
    handle<char, curl_free> path(raw);
    unique_fd fd(::open(path.get(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) return {};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail("下载失败: 声音包不是普通文件: " + std::string(path.get()));
    return {};
}

}  // namespace

std::string pack_too_large(std::uint64_t max_bytes) {
    return "下载失败: 声音包超过 " + std::to_string(max_bytes >> 20) + " MiB 的上限";
}

Result<PackBuffer> download_pack(const DownloadSettings& settings, const ProgressSink& progress, const StopFlag& stop) {
    if (!settings.url) return settings.url.error();
    const std::string& url = *settings.url;
    if (url.starts_with("file://"))
        if (auto plain = refuse_special_file(url); !plain) return plain.error();
    auto easy = curl::make_easy();
    if (!easy) return easy.error();
    CURL* handle = easy->get();

    Transfer transfer;
    transfer.easy = handle;
    transfer.progress = &progress;
    transfer.stop = &stop;
    transfer.max_bytes = settings.max_bytes;
    char detail[CURL_ERROR_SIZE] = {};
    std::string bundle;
    curl_blob blob{};

    for (const auto& option : {
             curl::set(handle, CURLOPT_URL, url.c_str()),
             curl::set(handle, CURLOPT_ERRORBUFFER, detail),
             curl::set(handle, CURLOPT_NOSIGNAL, 1L),
             // The pack travels over verified HTTPS only, redirects included; a build
             // whose compiled-in address is a file:// URL reads that file and nothing else.
             curl::set(handle, CURLOPT_PROTOCOLS_STR, url.starts_with("file://") ? "file" : "https"),
             curl::set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
             curl::set(handle, CURLOPT_FOLLOWLOCATION, 1L),
             curl::set(handle, CURLOPT_MAXREDIRS, max_redirects),
             curl::set(handle, CURLOPT_HEADERFUNCTION, on_header),
             curl::set(handle, CURLOPT_HEADERDATA, &transfer),
             curl::set(handle, CURLOPT_WRITEFUNCTION, on_body),
             curl::set(handle, CURLOPT_WRITEDATA, &transfer),
             curl::set(handle, CURLOPT_XFERINFOFUNCTION, on_progress),
             curl::set(handle, CURLOPT_XFERINFODATA, &transfer),
             curl::set(handle, CURLOPT_NOPROGRESS, 0L),
             // Less than a byte a second over the stall limit: no progress.
             curl::set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L),
             curl::set(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.stall_limit.count())),
             curl::set(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.stall_limit.count())),
         }) {
        if (!option) return option.error();
    }
    if (!settings.extra_ca_pem.empty()) {
        bundle = trust_bundle(handle, settings.extra_ca_pem);
        blob = curl_blob{bundle.data(), bundle.size(), CURL_BLOB_NOCOPY};
        if (auto set = curl::set(handle, CURLOPT_CAINFO_BLOB, &blob); !set) return set.error();
    }

    CURLcode code = curl_easy_perform(handle);
    if (transfer.refusal) return *transfer.refusal;
    if (transfer.stopped) return fail("the download was stopped");
    if (code != CURLE_OK) return curl::transfer_error(code, url, detail);

    if (!transfer.meter) transfer.meter.emplace(transfer.content_length, clock::now());
    if (progress) progress(transfer.meter->finish(clock::now()));
    return std::move(transfer.body);
}

}  // namespace sonavel
