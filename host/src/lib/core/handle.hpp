#pragma once

#include <memory>

namespace sonavel {

// An owned C pointer released by a free function: `handle<CURL, curl_easy_cleanup>`.
template <auto Release>
struct release_with {
    template <typename T>
    void operator()(T* ptr) const {
        if (ptr) Release(ptr);
    }
};

template <typename T, auto Release>
using handle = std::unique_ptr<T, release_with<Release>>;

// A file descriptor that closes itself.
class unique_fd {
public:
    unique_fd() = default;
    explicit unique_fd(int fd) : m_fd(fd) {}
    unique_fd(unique_fd&& other) noexcept : m_fd(other.release()) {}
    unique_fd& operator=(unique_fd&& other) noexcept;
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd();

    int get() const { return m_fd; }
    int release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace sonavel
