// The karaoke lyric view of a loaded accompaniment, as far as the broadcast's
// capture object handles it: placed in a host view at a frame, hidden while
// the song does not play, taken out of its host when the song ends. Main
// thread only. Its drawing of the lyric lines comes with the karaoke screens.
#pragma once

#include "platform/Geometry.h"

class LrcView {
public:
    LrcView(const void* host, double x, double y, platform::Size size)
        : m_superview(host), m_x(x), m_y(y), m_size(size)
    {
    }

    bool isHidden() const { return m_hidden; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    // The host view it was placed in; null once removed.
    const void* superview() const { return m_superview; }
    void removeFromSuperview() { m_superview = nullptr; }
    double x() const { return m_x; }
    double y() const { return m_y; }
    platform::Size size() const { return m_size; }
    double currentTime = 0;  // song time (ms) of the last redraw

private:
    const void* m_superview;
    double m_x;
    double m_y;
    platform::Size m_size;
    bool m_hidden = false;
};
