// The camera of a machine without one: a moving test pattern (colour bars
// that scroll, a bouncing square) with the frame number burned in as large
// seven-segment digits, at the camera preset's size and the session's frame
// rate. The back camera draws the same pattern in other colours. Threads as
// VideoSource.
#pragma once

#include "platform/media/PacedWorker.h"
#include "platform/media/VideoSource.h"

#include <atomic>
#include <cstdint>

namespace platform {

class SyntheticVideoSource final : public VideoSource {
public:
    SyntheticVideoSource(int32_t width, int32_t height, int32_t framesPerSecond);
    ~SyntheticVideoSource() override;

    bool start(FrameCallback onFrame) override;
    void stop() override;
    void setPosition(CameraPosition position) override { m_position = position; }
    CameraPosition position() const override { return m_position; }
    void setTorch(bool on) override { m_torch = on; }
    bool torch() const override { return m_torch; }
    std::string lastError() const override { return {}; }

    // Draws picture number n into frame (already allocated); public so that a
    // benchmark can feed the same pictures to another encoder.
    static void drawPattern(VideoFrame& frame, uint64_t n, bool back);

private:
    const int32_t m_width;
    const int32_t m_height;
    const int32_t m_fps;
    std::atomic<CameraPosition> m_position{CameraPosition::Front};
    std::atomic<bool> m_torch{false};
    PacedWorker m_worker;
};

} // namespace platform
