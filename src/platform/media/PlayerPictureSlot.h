// The newest picture of a player, handed from its decoding thread to the view
// that shows it: a picture queue of one, where a new picture replaces the one
// not yet shown. The decoding thread puts, the main thread takes; any thread.
#pragma once

#include "platform/ui/UIImage.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class PlayerPictureSlot {
public:
    // Keeps the picture as the newest; true when no redraw was asked for
    // since the last take (the caller then asks for one).
    bool put(ui::UIImagePtr picture);
    // The newest picture (kept for later draws) and clears the redraw flag.
    ui::UIImagePtr take();
    ui::UIImagePtr newest() const;
    uint64_t picturesPut() const { return m_put.load(); }
    void clear();

private:
    mutable std::mutex m_lock;
    ui::UIImagePtr m_newest;
    bool m_redrawAsked = false;
    std::atomic<uint64_t> m_put{0};
};

} // namespace platform
