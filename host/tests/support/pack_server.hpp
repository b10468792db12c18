#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <sys/types.h>

#include "support/temp_dir.hpp"

namespace sonavel::testing {

// tools/sound-pack/serve.py on loopback with its own throwaway authority;
// stopped when the object goes.
class PackServer {
public:
    PackServer(const std::filesystem::path& pack, std::vector<std::string> options = {});
    ~PackServer();
    PackServer(const PackServer&) = delete;
    PackServer& operator=(const PackServer&) = delete;

    const std::string& url() const { return m_url; }
    // The same server, reached through `hops` redirects.
    std::string hops_url(int hops) const;
    std::string ca_pem() const;

private:
    TempDir m_ca_dir;
    pid_t m_pid = -1;
    std::string m_url;
};

// Writes a ZIP archive described by `layout` (see zipmaker.py) to `path`.
void make_zip(const std::filesystem::path& path, const nlohmann::json& layout);

// Runs a shell command in `dir`; fails the test when it fails.
void run_in(const std::filesystem::path& dir, const std::string& command);

}  // namespace sonavel::testing
