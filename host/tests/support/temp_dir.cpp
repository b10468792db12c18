/*
 * Creates a uniquely named directory under the system temporary directory with mkdtemp and removes
 * it with all its contents on destruction, ignoring errors. write creates missing parent
 * directories and stores bytes unchanged; read_file returns a whole file as bytes.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace sonavel::testing {

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "sonavel-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
    // mkdtemp creates the directory for the owner only; this widens it to 0755 so group and others
    // can list and enter it.
    fs::permissions(m_path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(m_path, ec);
}

fs::path TempDir::write(const std::string& relative, std::string_view bytes) const {
    fs::path target = m_path / relative;
    fs::create_directories(target.parent_path());
    // An existing file is truncated first.
    std::ofstream(target, std::ios::binary) << bytes;
    return target;
}

// A missing or unreadable file yields an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

}  // namespace sonavel::testing
