/*
 * Starts the sound-pack server script under python3 as a child whose first line of output is its
 * URL, reads that line through a pipe, and kills and reaps the child in the destructor. Also runs
 * helper scripts through the shell with single-quoted arguments: one builds a ZIP from JSON fed to
 * its stdin, another runs a command in a directory; both fail the test on a nonzero exit.
 */
#include "support/pack_server.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace sonavel::testing {
namespace {

const fs::path source_dir = SONAVEL_SOURCE_DIR;

// Each embedded quote becomes '\'' inside the quoting; for example it's gives 'it'\''s'.
std::string shell_quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// m_ca_dir is built before the body runs, so the directory exists when its path is passed; caller
// options follow the fixed arguments.
PackServer::PackServer(const fs::path& pack, std::vector<std::string> options) {
    std::vector<std::string> args{"python3",  (source_dir / "tools/sound-pack/serve.py").string(),
                                  "--pack",   pack.string(),
                                  "--ca-dir", m_ca_dir.path().string()};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child writes its stdout into the pipe and does not keep the read end open.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    int spawned = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start the pack server");
    }
    // The first line is the URL; certificates take a moment to make.
    pollfd wait_for{out[0], POLLIN, 0};
    char c;
    while (::poll(&wait_for, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') m_url += c;
    ::close(out[0]);
    if (!m_url.starts_with("https://")) throw std::runtime_error("the pack server did not start");
}

PackServer::~PackServer() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
    }
}

std::string PackServer::hops_url(int hops) const {
    return m_url.substr(0, m_url.rfind('/')) + "/hop/" + std::to_string(hops);
}

std::string PackServer::ca_pem() const { return read_file(m_ca_dir.path() / "ca.pem"); }

void make_zip(const fs::path& path, const nlohmann::json& layout) {
    std::string command = "python3 " + shell_quote((source_dir / "host/tests/support/zipmaker.py").string()) + " " +
                          shell_quote(path.string());
    // The layout is dumped as JSON to the script's stdin; pclose returns its exit status, which
    // must be zero.
    FILE* pipe = ::popen(command.c_str(), "w");
    ASSERT_NE(pipe, nullptr);
    std::string text = layout.dump();
    std::fwrite(text.data(), 1, text.size(), pipe);
    ASSERT_EQ(::pclose(pipe), 0) << "zipmaker failed for " << text;
}

void run_in(const fs::path& dir, const std::string& command) {
    std::string line = "cd " + shell_quote(dir.string()) + " && " + command;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

}  // namespace sonavel::testing
