/*
 * Closes the descriptor that unique_fd holds, when it is non-negative, on move assignment and on
 * destruction.
 */
#include "handle.hpp"

#include <unistd.h>

namespace sonavel {

unique_fd& unique_fd::operator=(unique_fd&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.release();
    }
    return *this;
}

unique_fd::~unique_fd() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace sonavel
