#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sonavel::testing {

// A fresh directory removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path write(const std::string& relative, std::string_view bytes) const;

private:
    std::filesystem::path m_path;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace sonavel::testing
