/*
 * Finds the sound server's local socket from the environment and tests it with a non-blocking
 * connect. A watcher thread repeats that test at a fixed interval and calls back only when the
 * result changes. The destructor stops and joins the thread, so no callback runs after it returns.
 */
#include "output_watch.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace sonavel {

std::optional<SoundServerSocket> sound_server_socket(const char* pulse_server, const char* runtime_dir) {
    // A non-empty PULSE_SERVER decides alone: the runtime directory is not tried even when its
    // entry names no local socket.
    if (pulse_server && *pulse_server) {
        std::string_view text(pulse_server);
        // A list of servers: libpulse tries the first one first.
        text = text.substr(0, text.find_first_of(" \t"));
        // "{machine id}" narrows an entry to one host; the address follows it.
        if (text.starts_with('{')) {
            auto end = text.find('}');
            if (end == std::string_view::npos) return std::nullopt;
            text.remove_prefix(end + 1);
        }
        if (text.starts_with("unix:")) text.remove_prefix(5);
        // An entry that is not an absolute path, such as "tcp:host", is not watched.
        if (!text.starts_with('/')) return std::nullopt;
        return SoundServerSocket{std::filesystem::path(text)};
    }
    if (!runtime_dir || *runtime_dir != '/') return std::nullopt;
    return SoundServerSocket{std::filesystem::path(runtime_dir) / "pulse" / "native", true};
}

bool accepts_connections(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& name = socket.native();
    // A path that does not fit sun_path with its terminating NUL cannot be addressed, so it counts
    // as not listening.
    if (name.size() >= sizeof(address.sun_path)) return false;
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // A listening server completes a local connection at once; a full
    // backlog (EAGAIN) still means someone listens.
    int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    // errno is read only when connect failed, because a result of 0 settles the test first.
    bool listening = result == 0 || errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return listening;
}

bool output_reachable(const SoundServerSocket& socket) {
    if (accepts_connections(socket.path)) return true;
    std::error_code ignored;
    // The default place with no pulse folder counts as reachable; an explicitly named socket with
    // no listener does not.
    return socket.absent_folder_means_elsewhere && !std::filesystem::exists(socket.path.parent_path(), ignored);
}

OutputWatch::OutputWatch(SoundServerSocket socket, std::chrono::milliseconds every, Changed changed)
    : m_socket(std::move(socket)), m_every(every), m_changed(std::move(changed)), m_thread([this] { run(); }) {}

OutputWatch::~OutputWatch() {
    {
        // Setting the flag under the lock keeps run from missing it between its check and its
        // wait; the join then waits for any probe or callback already in progress.
        std::lock_guard guard(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void OutputWatch::run() {
    // Empty at first, so the first reading is always reported.
    std::optional<bool> reported;
    std::unique_lock guard(m_lock);
    while (!m_stop) {
        // The probe and the callback run unlocked, so the destructor can set the stop flag without
        // waiting for them.
        guard.unlock();
        bool now = output_reachable(m_socket);
        if (reported != now) m_changed(now);
        reported = now;
        guard.lock();
        // Wakes early when the stop flag is set, and otherwise probes again after every interval.
        m_wake.wait_for(guard, m_every, [this] { return m_stop; });
    }
}

}  // namespace sonavel
