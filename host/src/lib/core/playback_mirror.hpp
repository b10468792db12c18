#pragma once

namespace sonavel {

// The host's view of playback while its page and the sound output come and
// go: what the tray and the media controls may claim, and whether a page
// loaded after a lost one is asked to play again.
class PlaybackMirror {
public:
    // "ui://playing" from the page.
    void page_reported(bool playing) { m_page_playing = playing; }
    // The page died or hung: a page that played is to play again once back.
    void page_lost();
    // The (re)loaded page takes requests. True once after a loss of a
    // playing page the user has not paused since: ask it to play.
    bool page_ready();
    // A play or pause asked for while no page is there changes what the next page does.
    void toggle_while_away() { m_resume = !m_resume; }
    void set_output(bool available) { m_output = available; }

    bool page_present() const { return m_present; }
    bool output_available() const { return m_output; }
    // Whether anything may be claimed as playing: a page there and an output that sounds.
    bool may_claim() const { return m_present && m_output; }
    // What the page reported, where it may be claimed.
    bool claims_playing() const { return may_claim() && m_page_playing; }

private:
    // The first page counts as there from the start: until it reports, it plays nothing.
    bool m_present = true;
    bool m_page_playing = false;
    bool m_output = true;
    bool m_resume = false;
};

}  // namespace sonavel
