#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace sonavel {

// The local socket of the sound server the page's audio reaches, read from
// the environment as libpulse reads it (PULSE_SERVER, else the runtime
// directory's pulse/native). None when it names no local socket (a TCP
// server, say): then nothing is watched.
std::optional<std::filesystem::path> sound_server_socket(const char* pulse_server, const char* runtime_dir);

// Whether a server accepts connections on the socket now; never waits.
bool accepts_connections(const std::filesystem::path& socket);

// Watches from its own thread whether the sound server is there and reports
// each change (and the first reading) from that thread. A socket probe and
// not the page: a page whose server died may hang in its audio calls, and
// one that never reached a server still reports a running clock.
class OutputWatch {
public:
    using Changed = std::function<void(bool available)>;

    OutputWatch(std::filesystem::path socket, std::chrono::milliseconds every, Changed changed);
    ~OutputWatch();
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

private:
    void run();

    std::filesystem::path m_socket;
    std::chrono::milliseconds m_every;
    Changed m_changed;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sonavel
