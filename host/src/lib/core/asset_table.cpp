/*
 * Looks up embedded assets by key and inflates their Brotli data into a buffer of the recorded
 * plain size.
 */
#include "asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace sonavel {

const AssetEntry* AssetTable::find(std::string_view key) const {
    // A linear scan, so with duplicate keys the first entry wins.
    auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const AssetEntry& e) { return e.key == key; });
    return it == m_entries.end() ? nullptr : &*it;
}

Result<std::string> brotli_decompress(const unsigned char* data, std::size_t size, std::size_t plain_size) {
    std::string out(plain_size, '\0');
    std::size_t decoded = plain_size;
    auto* dst = reinterpret_cast<uint8_t*>(out.data());
    // The output must fill the buffer exactly; a stream that decodes to more or fewer bytes fails.
    if (BrotliDecoderDecompress(size, data, &decoded, dst) != BROTLI_DECODER_RESULT_SUCCESS || decoded != plain_size)
        return fail("embedded asset is corrupt");
    return out;
}

}  // namespace sonavel
