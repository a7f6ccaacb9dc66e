// What a view draws from a value another thread keeps replacing (a player's
// newest picture, a co-host's surface): the value read at the first look
// after the view's last change, the same at every look until it changes
// again. A canvas that redraws only what changed tells views apart by their
// change counts; a value read afresh at each drawing would differ between
// two drawings of one tree (the frame a window presents and a whole redraw,
// or the part of a video redrawn under a chat line and the rest of it) with
// no change marked. The producer marks one (setNeedsDisplay on the main
// loop) for its new value to be read. Main thread only.
#pragma once

#include "platform/ui/UIView.h"

#include <cstdint>
#include <utility>

namespace ui {

template <class T> class ChangeLatch {
public:
    // read() gives the producer's newest value; it runs only at a look after
    // a change of view.
    template <class Read> const T& look(const UIView& view, Read&& read)
    {
        if (!m_read || m_changes != view.changeCount()) {
            m_value = std::forward<Read>(read)();
            m_changes = view.changeCount();
            m_read = true;
        }
        return m_value;
    }

private:
    T m_value{};
    uint64_t m_changes = 0;
    bool m_read = false;
};

} // namespace ui
