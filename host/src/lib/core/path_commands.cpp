/*
 * Answers the page's path requests from JSON arguments using lexical std::filesystem operations,
 * with only resolve reading the process's working directory. Each command checks its own
 * arguments. Every reply is a string passed through text(), except is_absolute, which returns a
 * bool.
 */
#include "path_commands.hpp"

#include <vector>

#include "errors.hpp"
#include "url.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace sonavel {
namespace {

Result<std::string> path_arg(const json& args, const char* name = "path") {
    auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return missing_argument("string", name);
    return it->get<std::string>();
}

Result<std::vector<std::string>> paths_arg(const json& args) {
    auto it = args.find("paths");
    if (it == args.end() || !it->is_array()) return missing_argument("list", "paths");
    std::vector<std::string> out;
    for (const auto& piece : *it) {
        if (!piece.is_string()) return fail("every path piece must be a string");
        out.push_back(piece.get<std::string>());
    }
    return out;
}

// The path's native bytes go through to_valid_utf8 before they become a JSON string.
json text(const fs::path& p) { return to_valid_utf8(p.native()); }

}  // namespace

Result<json> path_command(std::string_view command, const json& args, const std::optional<fs::path>& app_data) {
    if (!args.is_object()) return fail("path arguments must be an object");

    if (command == "resolve_directory") {
        auto dir = args.find("directory");
        // Only "AppData" is recognised. A non-string value compares unequal and fails the same
        // way.
        if (dir == args.end() || *dir != "AppData") return fail("unknown directory");
        if (!app_data) return unknown_path();
        fs::path base = *app_data;
        // A sub-path that is not a string is ignored rather than refused. An absolute sub-path
        // replaces the base, as operator/= does.
        if (auto sub = args.find("path"); sub != args.end() && sub->is_string()) base /= sub->get<std::string>();
        return text(base);
    }
    if (command == "join" || command == "resolve") {
        auto pieces = paths_arg(args);
        if (!pieces) return pieces.error();
        // resolve starts from the working directory, so ["a","../b"] in /home/u gives /home/u/b
        // after lexically_normal. join keeps "a/../b" as given.
        fs::path joined = command == "resolve" ? fs::current_path() : fs::path();
        for (const auto& piece : *pieces) joined /= piece;
        return text(command == "resolve" ? joined.lexically_normal() : joined);
    }

    auto path = path_arg(args);
    if (!path) return path.error();
    fs::path p(*path);
    if (command == "normalize") return text(p.lexically_normal());
    if (command == "dirname") return text(p.parent_path());
    if (command == "extname") {
        if (!p.has_extension()) return fail("path has no extension");
        // The extension includes its dot, so ".wav" is returned as "wav".
        return text(p.extension().native().substr(1));
    }
    if (command == "basename") {
        std::string base = p.filename().native();
        if (auto ext = args.find("ext"); ext != args.end() && ext->is_string()) {
            const auto& suffix = ext->get_ref<const std::string&>();
            // ext is removed only as a literal suffix, so "song.wav" with ext "wav" gives "song.".
            // An ext equal to the whole name leaves an empty string.
            if (!suffix.empty() && base.ends_with(suffix)) base.resize(base.size() - suffix.size());
        }
        return text(base);
    }
    if (command == "is_absolute") return json(p.is_absolute());
    return fail("unknown path command " + std::string(command));
}

}  // namespace sonavel
