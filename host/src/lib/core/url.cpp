/*
 * Decodes percent escapes and repairs UTF-8. percent_decode_bytes turns each well-formed %XX into
 * one byte, and to_valid_utf8 then copies valid sequences whole and puts U+FFFD in place of each
 * byte that starts none. url_origin keeps the text before the first slash, query or fragment that
 * follows "://".
 */
#include "url.hpp"

namespace sonavel {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length of the valid UTF-8 sequence at i, or 0.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c < 0x80) return 1;
    std::size_t len;
    // lo and hi bound the second byte; E0, ED, F0 and F4 narrow that range to reject overlong
    // forms, surrogates and code points past U+10FFFF.
    unsigned lo = 0x80, hi = 0xbf;
    if (c >= 0xc2 && c <= 0xdf) len = 2;
    else if (c >= 0xe0 && c <= 0xef) {
        len = 3;
        if (c == 0xe0) lo = 0xa0;
        if (c == 0xed) hi = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
        len = 4;
        if (c == 0xf0) lo = 0x90;
        if (c == 0xf4) hi = 0x8f;
    } else return 0;
    if (i + len > s.size()) return 0;
    if (b(i + 1) < lo || b(i + 1) > hi) return 0;
    for (std::size_t k = 2; k < len; ++k)
        if ((b(i + k) & 0xc0) != 0x80) return 0;
    return len;
}

}  // namespace

std::string to_valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        if (auto len = utf8_sequence(bytes, i)) {
            out.append(bytes.substr(i, len));
            i += len;
        } else {
            // Only the first byte is replaced and the scan resumes at the next byte, so one broken
            // multi-byte sequence can yield several U+FFFD.
            out.append("\xef\xbf\xbd");
            ++i;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) { return to_valid_utf8(percent_decode_bytes(text)); }

std::string percent_decode_bytes(std::string_view text) {
    std::string raw;
    raw.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        int hi, lo;
        // A % without two hex digits after it is copied as it is: "%4" at the end, or "%zz", stays
        // text.
        if (text[i] == '%' && i + 2 < text.size() && (hi = hex_value(text[i + 1])) >= 0 &&
            (lo = hex_value(text[i + 2])) >= 0) {
            raw.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else {
            raw.push_back(text[i]);
        }
    }
    return raw;
}

std::string url_origin(std::string_view url) {
    auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
    auto authority_end = url.find_first_of("/?#", scheme_end + 3);
    return std::string(url.substr(0, authority_end));
}

}  // namespace sonavel
