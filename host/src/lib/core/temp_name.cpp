/*
 * Builds and recognises temporary file names of one fixed shape: the prefix, twelve characters
 * drawn from 36 lowercase letters and digits, then the suffix.
 */
#include "temp_name.hpp"

#include <algorithm>
#include <random>

namespace sonavel {
namespace {

constexpr std::string_view prefix = ".sonavel-";
constexpr std::string_view suffix = ".tmp";
constexpr std::size_t random_length = 12;
constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";

}  // namespace

std::string make_temp_name() {
    // One engine per thread, seeded once, so concurrent callers share no state.
    static thread_local std::mt19937_64 engine{std::random_device{}()};
    std::string name(prefix);
    for (std::size_t i = 0; i < random_length; ++i) name += digits[engine() % digits.size()];
    return name += suffix;
}

bool is_temp_name(std::string_view name) {
    // The length is checked first; together with the prefix and suffix checks, only names of
    // exactly that shape reach the character test.
    if (name.size() != prefix.size() + random_length + suffix.size() || !name.starts_with(prefix) ||
        !name.ends_with(suffix))
        return false;
    auto random = name.substr(prefix.size(), random_length);
    return std::all_of(random.begin(), random.end(), [](char c) { return digits.find(c) != std::string_view::npos; });
}

}  // namespace sonavel
