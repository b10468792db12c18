#include "playback_mirror.hpp"

namespace sonavel {

void PlaybackMirror::page_lost() {
    // A page lost again before it was ready keeps the wish of the one before.
    if (m_present) m_resume = m_page_playing;
    m_present = false;
    m_page_playing = false;
}

bool PlaybackMirror::page_ready() {
    m_present = true;
    bool resume = m_resume;
    m_resume = false;
    return resume;
}

}  // namespace sonavel
