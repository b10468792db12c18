/*
 * Builds an asset table at run time: each added file is Brotli-compressed and kept, with its key,
 * in a deque that never moves its elements, and an entry pointing into those strings is appended.
 * table() views the entries, so pointers taken earlier stay valid as more files are added.
 */
#include "support/page_assets.hpp"

#include <brotli/encode.h>

#include <algorithm>

#include "support/temp_dir.hpp"

namespace sonavel::testing {

namespace {

std::string pack(std::string_view plain) {
    // The buffer is sized for the worst case; size goes in as its capacity and comes back as the
    // bytes written, which resize then keeps. Quality is 5, the window 2^22 bytes.
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
    std::size_t size = out.size();
    BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(), reinterpret_cast<const uint8_t*>(plain.data()),
                          &size, reinterpret_cast<uint8_t*>(out.data()));
    out.resize(size);
    return out;
}

}  // namespace

void PageAssets::add(std::string_view key, std::string_view plain) {
    // The entry refers to the stored copy of the key, not to the caller's string_view.
    const auto& stored_key = m_bytes.emplace_back(key);
    const auto& packed = m_bytes.emplace_back(pack(plain));
    m_entries.push_back(
        {stored_key, reinterpret_cast<const unsigned char*>(packed.data()), packed.size(), plain.size()});
}

void PageAssets::add_directory(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    // Sorted so the order of entries does not depend on the order the filesystem lists them.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) add("/" + file.lexically_relative(dir).generic_string(), read_file(file));
}

}  // namespace sonavel::testing
