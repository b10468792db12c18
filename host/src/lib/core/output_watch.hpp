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

// Where the sound server's socket is looked for, and what a missing folder means.
struct SoundServerSocket {
    std::filesystem::path path;
    // Only the default place: a session with no pulse folder at all sends its
    // audio elsewhere (ALSA, say), and its output counts as there.
    bool absent_folder_means_elsewhere = false;
    bool operator==(const SoundServerSocket&) const = default;
};

// The local socket of the sound server the page's audio reaches, read from
// the environment as libpulse reads it (PULSE_SERVER, else the runtime
// directory's pulse/native). None when it names no local socket (a TCP
// server, say): then nothing is watched.
std::optional<SoundServerSocket> sound_server_socket(const char* pulse_server, const char* runtime_dir);

// Whether a server accepts connections on the socket now; never waits.
bool accepts_connections(const std::filesystem::path& socket);

// Whether the page's audio has somewhere to go now.
bool output_reachable(const SoundServerSocket& socket);

// Watches from its own thread whether the sound server is there and reports
// each change (and the first reading) from that thread. A socket probe and
// not the page: a page whose server died may hang in its audio calls, and
// one that never reached a server still reports a running clock.
class OutputWatch {
public:
    using Changed = std::function<void(bool available)>;

    OutputWatch(SoundServerSocket socket, std::chrono::milliseconds every, Changed changed);
    ~OutputWatch();
    OutputWatch(const OutputWatch&) = delete;
    OutputWatch& operator=(const OutputWatch&) = delete;

private:
    void run();

    SoundServerSocket m_socket;
    std::chrono::milliseconds m_every;
    Changed m_changed;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sonavel
