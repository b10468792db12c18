// Build step: compresses every file of the page's build output with Brotli
// and writes the C++ source of the asset table that the host serves from.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::string compress(const std::string& plain) {
    std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, plain.size(),
                               reinterpret_cast<const uint8_t*>(plain.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw std::runtime_error("brotli compression failed");
    out.resize(size);
    return out;
}

std::string cpp_string(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

int run(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: embed_assets DIST_DIR OUTPUT.cpp\n";
        return 2;
    }
    fs::path dist = argv[1];
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());

    std::ostringstream arrays, table;
    bool has_document = false;
    std::size_t plain_total = 0, packed_total = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string key = "/" + fs::relative(files[i], dist).generic_string();
        has_document |= key == "/index.html";
        std::string plain = read_file(files[i]);
        std::string packed = compress(plain);
        plain_total += plain.size();
        packed_total += packed.size();
        arrays << "const unsigned char asset_" << i << "[] = {";
        for (std::size_t b = 0; b < packed.size(); ++b)
            arrays << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(packed[b]))
                   << ",";
        arrays << "\n};\n";
        table << "    {" << cpp_string(key) << ", asset_" << i << ", sizeof asset_" << i << ", " << plain.size()
              << "},\n";
    }
    if (!has_document) {
        std::cerr << "embed_assets: " << dist << " has no index.html; build the page first\n";
        return 1;
    }

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << "// Generated from the page's build output; do not edit.\n"
        << "#include \"core/asset_table.hpp\"\n\nnamespace sonavel {\nnamespace {\n\n"
        << arrays.str() << "\nconstexpr AssetEntry entries[] = {\n"
        << table.str() << "};\n\n}  // namespace\n\n"
        << "AssetTable embedded_assets() { return AssetTable(entries); }\n\n}  // namespace sonavel\n";
    std::cout << "embedded " << files.size() << " page files: " << plain_total << " bytes plain, " << packed_total
              << " bytes Brotli\n";
    return out ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A file system error (an unreadable dist folder, a full disk) fails the build step with its text.
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "embed_assets: " << error.what() << "\n";
        return 1;
    }
}
