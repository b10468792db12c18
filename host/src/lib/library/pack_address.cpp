#include "pack_address.hpp"

#include <system_error>

namespace sonavel {
namespace {

// curl decodes the path of a file:// URL: every byte that could read as a
// query, a fragment, an escape or a space is written as %XX.
std::string percent_encode_path(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

}  // namespace

Result<std::string> resolve_pack_url(std::string_view url, const Result<std::filesystem::path>& executable) {
    if (!url.starts_with(origin_prefix)) return std::string(url);
    // Not an os error's form: the page would read that as a failed write.
    if (!executable) return fail("下载失败: 找不到程序自身的位置，无法找到声音包 (" + executable.error().message + ")");
    std::filesystem::path relative(url.substr(origin_prefix.size()));
    auto pack = (executable->parent_path() / relative).lexically_normal();
    return "file://" + percent_encode_path(pack.string());
}

Result<std::filesystem::path> executable_path() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("/proc/self/exe: " + ec.message());
    return path;
}

}  // namespace sonavel
