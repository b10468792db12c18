/*
 * Chooses a MIME type from a lower-cased file extension in a fixed table, falls back to the
 * leading bytes of the content, and returns octet-stream when neither matches.
 */
#include "mime.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace sonavel {
namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 18> by_extension{{
    {".html", "text/html"},
    {".htm", "text/html"},
    {".js", "text/javascript"},
    {".mjs", "text/javascript"},
    {".css", "text/css"},
    {".png", "image/png"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".json", "application/json"},
    {".txt", "text/plain"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".mp3", "audio/mpeg"},
    {".wav", "audio/wav"},
    {".ogg", "audio/ogg"},
    {".flac", "audio/flac"},
    {".m4a", "audio/mp4"},
    {".webp", "image/webp"},
}};

// Only the part after the last slash counts: "dir/Song.MP3" gives ".mp3", "a.b/file" gives "" and
// "x.tar.gz" gives ".gz".
std::string lower_extension(std::string_view name) {
    auto slash = name.find_last_of('/');
    auto base = slash == std::string_view::npos ? name : name.substr(slash + 1);
    auto dot = base.find_last_of('.');
    if (dot == std::string_view::npos) return {};
    std::string ext(base.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Only the text is lower-cased, so the prefix has to be written in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// Signatures are tested in order. The RIFF forms need 12 bytes because their type sits at offset
// 8. A head shorter than a signature simply fails to match it.
std::string_view sniff(std::string_view head) {
    if (head.starts_with("\x89PNG\r\n\x1a\n")) return "image/png";
    if (head.starts_with("\xff\xd8\xff")) return "image/jpeg";
    if (head.starts_with("GIF8")) return "image/gif";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WAVE") return "audio/wav";
    if (head.size() >= 12 && head.starts_with("RIFF") && head.substr(8, 4) == "WEBP") return "image/webp";
    if (head.starts_with("ID3") || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xff &&
                                    (static_cast<unsigned char>(head[1]) & 0xe0) == 0xe0))
        return "audio/mpeg";
    if (head.starts_with("OggS")) return "audio/ogg";
    if (head.starts_with("fLaC")) return "audio/flac";
    // Leading whitespace is skipped; a head made only of whitespace becomes empty, because npos is
    // clamped to the size.
    auto text = head.substr(std::min(head.find_first_not_of(" \t\r\n"), head.size()));
    if (starts_with_ci(text, "<!doctype html") || starts_with_ci(text, "<html")) return "text/html";
    return "application/octet-stream";
}

}  // namespace

std::string_view mime_type_for(std::string_view name, std::string_view head) {
    auto ext = lower_extension(name);
    // A name with no extension yields "", which matches no entry and goes straight to sniffing.
    for (auto [known, type] : by_extension)
        if (ext == known) return type;
    return sniff(head);
}

}  // namespace sonavel
