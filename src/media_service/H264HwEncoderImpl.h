// The phone's hardware H.264 encoder on Linux: libx264 through libavcodec
// behind the same calls (initEncode for a real-time Constrained Baseline
// session, start for a High profile run over a raw I420 file). The session
// work runs synchronously on the encoder's serial queue "aQueue", except the
// no-queue path, which runs on the caller's thread; output reaches the
// delegate on that same thread.
#pragma once

#include "media_service/H264HwEncoderImplDelegate.h"
#include "platform/OperationQueue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class H264Encoder;
}

class H264HwEncoderImpl {
public:
    H264HwEncoderImpl();
    ~H264HwEncoderImpl();
    H264HwEncoderImpl(const H264HwEncoderImpl&) = delete;
    H264HwEncoderImpl& operator=(const H264HwEncoderImpl&) = delete;

    void initWithConfiguration();
    void initEncode(int32_t width, int32_t height);
    // Encodes every width x height x 1.5-byte I420 frame of yuvFile.
    void start(int32_t width, int32_t height);
    // One I420 picture of the session's size.
    void encodeWithImageBuffer(const std::vector<uint8_t>& i420);
    void encodeNoQueueWithImageBuffer(const std::vector<uint8_t>& i420);
    void setBitrate(int32_t bitrate);
    void changeResolution(int32_t, int32_t) {}
    void End();

    void setDelegate(H264HwEncoderImplDelegate* delegate) { m_delegate = delegate; }
    std::string yuvFile;

    bool initialized() const { return m_initialized; }
    int64_t frameCount() const { return m_frameCount; }
    const std::vector<uint8_t>& sps() const { return m_sps; }
    const std::vector<uint8_t>& pps() const { return m_pps; }
    int32_t bitrate() const { return m_bitrate; }
    const std::string& error() const { return m_error; }

private:
    void onQueue(const std::function<void()>& work);
    bool createSession(int32_t width, int32_t height, bool high, int32_t framesPerSecond);
    bool encodeFrame(const uint8_t* i420, int64_t pts);
    void didCompress(const std::vector<uint8_t>& accessUnit, bool keyFrame);
    void dropSession();

    bool m_initialized = false;
    std::unique_ptr<platform::OperationQueue> m_queue;
    std::unique_ptr<platform::H264Encoder> m_session;
    int64_t m_frameCount = 0;
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
    int32_t m_bitrate = 0;
    std::string m_error;
    int32_t m_width = 0;
    int32_t m_height = 0;
    H264HwEncoderImplDelegate* m_delegate = nullptr;
};
