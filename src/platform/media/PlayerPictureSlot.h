// The newest picture of a player, handed from its decoding thread to the view
// that shows it: a picture queue of one, where a new picture replaces the one
// not yet shown. The other way, the view leaves where it draws the pictures,
// so that the decoding thread makes the next one at that size. The decoding
// thread puts and reads the placement, the main thread takes and sets it;
// any thread.
#pragma once

#include "platform/media/VideoPicture.h"
#include "platform/ui/UIImage.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class PlayerPictureSlot {
public:
    // Keeps the picture as the newest; true when no redraw was asked for
    // since the last take (the caller then asks for one).
    bool put(VideoPicturePtr picture);
    // A whole picture (the camera's, a test's), drawn as images are.
    bool put(ui::UIImagePtr picture);
    // The newest picture (kept for later draws) and clears the redraw flag.
    VideoPicturePtr take();
    VideoPicturePtr newest() const;
    uint64_t picturesPut() const { return m_put.load(); }
    void clear();

    void setPlacement(const VideoPlacement& placement);
    VideoPlacement placement() const;

private:
    mutable std::mutex m_lock;
    VideoPicturePtr m_newest;
    bool m_redrawAsked = false;
    VideoPlacement m_placement;
    std::atomic<uint64_t> m_put{0};
};

} // namespace platform
