// A real camera through libavdevice's V4L2 input: opens the device on its own
// thread, decodes what it delivers (raw or MJPEG) and converts it to I420 at
// the requested size with libswscale. Threads as VideoSource; a device that
// cannot be opened makes start() fail with lastError().
#pragma once

#include "platform/media/DeviceInput.h"
#include "platform/media/VideoSource.h"

#include <atomic>

struct AVFormatContext;

namespace platform {

class DeviceVideoSource final : public VideoSource {
public:
    DeviceVideoSource(std::string device, int32_t width, int32_t height, int32_t framesPerSecond);
    ~DeviceVideoSource() override;

    bool start(FrameCallback onFrame) override;
    void stop() override;
    void setPosition(CameraPosition position) override { m_position = position; }
    CameraPosition position() const override { return m_position; }
    // V4L2 has no portable torch control; the state is kept for the caller.
    void setTorch(bool on) override { m_torch = on; }
    bool torch() const override { return m_torch; }
    std::string lastError() const override;

private:
    void run(const FrameCallback& onFrame, AVFormatContext* input, const std::atomic<bool>& stopping);

    DeviceInput m_input;
    const int32_t m_width;
    const int32_t m_height;
    const int32_t m_fps;
    std::atomic<CameraPosition> m_position{CameraPosition::Front};
    std::atomic<bool> m_torch{false};
};

} // namespace platform
