/*
 * Encodes I420 frames to H.264 and hands the resulting units to the delegate. After
 * initWithConfiguration has made the serial queue, either initEncode opens a session for frames
 * passed to encodeWithImageBuffer, or start encodes a whole file. Both ways go through encodeFrame
 * to didCompress, which calls the delegate. Queued calls block until their work is done, and End
 * flushes the session and removes the queue.
 */
#include "media_service/H264HwEncoderImpl.h"

#include "platform/Log.h"
#include "platform/media/H264Encoder.h"

#include <fstream>
#include <future>

namespace {
// Names the encoder whose work this thread is running, so that onQueue can recognise a nested
// call.
thread_local const void* t_queueOwner = nullptr;
const std::vector<uint8_t> kStartCode{0, 0, 0, 1};
} // namespace

H264HwEncoderImpl::H264HwEncoderImpl() = default;

H264HwEncoderImpl::~H264HwEncoderImpl()
{
    // End flushes, so the delegate can still be called during destruction.
    if (m_queue)
        End();
}

void H264HwEncoderImpl::initWithConfiguration()
{
    m_session.reset();
    m_initialized = true;
    m_queue = std::make_unique<platform::OperationQueue>("aQueue", platform::OperationQueue::kSerial);
    m_frameCount = 0;
    m_sps.clear();
    m_pps.clear();
}

void H264HwEncoderImpl::onQueue(const std::function<void()>& work)
{
    // A nested call runs directly, because waiting on a serial queue from its own work would never
    // end. Without a queue the work runs on the caller's thread.
    if (!m_queue || t_queueOwner == this) {
        work();
        return;
    }
    std::promise<void> done;
    auto finished = done.get_future();
    // Capturing locals by reference relies on the wait below, which keeps them alive until the
    // work has finished.
    m_queue->addOperation([this, &work, &done] {
        t_queueOwner = this;
        work();
        t_queueOwner = nullptr;
        done.set_value();
    });
    finished.wait();
}

bool H264HwEncoderImpl::createSession(int32_t width, int32_t height, bool high, int32_t framesPerSecond)
{
    auto session = std::make_unique<platform::H264Encoder>();
    platform::H264Encoder::Settings settings;
    settings.width = width;
    settings.height = height;
    settings.framesPerSecond = framesPerSecond;
    settings.bitRate = m_bitrate;
    settings.keyFrameInterval = high ? 240 : 250;
    settings.profile = high ? platform::H264Encoder::Profile::High : platform::H264Encoder::Profile::ConstrainedBaseline;
    settings.zeroLatency = true;  // real-time, no frame reordering
    const bool ok = session->open(settings);
    VLOG_INFO("H264: VTCompressionSessionCreate %d", ok ? 0 : -1);
    if (!ok) {
        VLOG_ERROR("H264: Unable to create a H264 session");
        m_error = "H264: Unable to create a H264 session";
        return false;
    }
    // Replaced only after a successful open, so a failed one leaves the earlier session and its
    // size in use.
    m_session = std::move(session);
    m_width = width;
    m_height = height;
    return true;
}

void H264HwEncoderImpl::initEncode(int32_t width, int32_t height)
{
    onQueue([&] { createSession(width, height, false, 1000); });
}

void H264HwEncoderImpl::start(int32_t width, int32_t height)
{
    if (!m_initialized) {
        VLOG_ERROR("H264: Not initialized");
        m_error = "H264: Not initialized";
        return;
    }
    onQueue([&] {
        if (!createSession(width, height, true, 300))
            return;
        std::ifstream in(yuvFile, std::ios::binary);
        if (!in) {
            VLOG_ERROR("H264: Unable to open the file");
            m_error = "H264: Unable to open the file";
            return;
        }
        // I420 takes 3/2 bytes a pixel: 640x480 needs 460800. An incomplete frame at the end of
        // the file fails the read and is not encoded.
        std::vector<uint8_t> frame(size_t(width) * size_t(height) * 3 / 2);
        while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size()))) {
            ++m_frameCount;
            if (!encodeFrame(frame.data(), m_frameCount))
                return;  // the session is gone; the run ends
        }
        std::vector<platform::H264Encoder::AccessUnit> rest;
        // Delivers the frames the encoder still holds; resetting first would lose them.
        if (m_session && m_session->flush(rest))
            for (const auto& unit : rest)
                didCompress(unit.data, unit.keyFrame);
        m_session.reset();
        m_error.clear();
    });
}

bool H264HwEncoderImpl::encodeFrame(const uint8_t* i420, int64_t pts)
{
    if (!m_session)
        return false;
    std::vector<platform::H264Encoder::AccessUnit> units;
    if (!m_session->encode(i420, pts, units)) {
        VLOG_ERROR("H264: VTCompressionSessionEncodeFrame failed with %d", -1);
        m_error = "H264: VTCompressionSessionEncodeFrame failed ";
        // After a failure, encoding is refused until a new session is created.
        dropSession();
        return false;
    }
    VLOG_DEBUG("H264: VTCompressionSessionEncodeFrame Success");
    for (const auto& unit : units)
        didCompress(unit.data, unit.keyFrame);
    return true;
}

void H264HwEncoderImpl::encodeWithImageBuffer(const std::vector<uint8_t>& i420)
{
    onQueue([&] { encodeNoQueueWithImageBuffer(i420); });
}

void H264HwEncoderImpl::encodeNoQueueWithImageBuffer(const std::vector<uint8_t>& i420)
{
    // Runs on the caller's thread. A short buffer is refused because the encoder would read past
    // its end; extra bytes in a longer one are ignored.
    if (!m_session || i420.size() < size_t(m_width) * size_t(m_height) * 3 / 2) {
        VLOG_ERROR("H264: VTCompressionSessionEncodeFrame failed with %d", -1);
        return;
    }
    ++m_frameCount;
    encodeFrame(i420.data(), m_frameCount);
}

void H264HwEncoderImpl::didCompress(const std::vector<uint8_t>& accessUnit, bool keyFrame)
{
    VLOG_DEBUG("didCompressH264 called with status %d infoFlags %d", 0, 0);
    const auto units = platform::splitAnnexB(accessUnit.data(), accessUnit.size());
    if (keyFrame) {
        for (const auto& [unit, length] : units) {
            // The low five bits of the first byte are the unit type: 0x67 gives 7, a sequence
            // parameter set, and 0x68 gives 8, a picture parameter set. The last sets are kept for
            // key frames that bring none.
            if ((unit[0] & 0x1F) == 7)
                m_sps.assign(unit, unit + length);
            else if ((unit[0] & 0x1F) == 8)
                m_pps.assign(unit, unit + length);
        }
        if (m_delegate)
            m_delegate->gotSpsPps(m_sps, m_pps);
    }
    // The first unit's buffer carries the parameter sets of a key frame; each
    // later unit gets a buffer of its own with its start code.
    std::vector<uint8_t> output = kStartCode;
    // A key frame's first buffer becomes start code, SPS, start code, PPS, start code, then the
    // picture unit.
    if (keyFrame) {
        output.insert(output.end(), m_sps.begin(), m_sps.end());
        output.insert(output.end(), kStartCode.begin(), kStartCode.end());
        output.insert(output.end(), m_pps.begin(), m_pps.end());
        output.insert(output.end(), kStartCode.begin(), kStartCode.end());
    }
    bool first = true;
    for (const auto& [unit, length] : units) {
        const int type = unit[0] & 0x1F;
        if (type == 7 || type == 8 || type == 9)
            continue;  // the compressed sample holds picture units only
        if (!m_delegate)
            continue;
        // Each unit goes out bare in the first two calls and with its start code in getAllData.
        m_delegate->gotEncodedBytes(unit, uint32_t(length), keyFrame);
        std::vector<uint8_t> data(unit, unit + length);
        m_delegate->gotEncodedData(data, keyFrame);
        // The flag changes only after a unit is delivered, so skipped units do not use up the
        // parameter-set prefix.
        if (!first)
            output = kStartCode;
        output.insert(output.end(), unit, unit + length);
        m_delegate->getAllData(output, keyFrame);
        first = false;
    }
}

void H264HwEncoderImpl::setBitrate(int32_t bitrate)
{
    if (bitrate == m_bitrate)
        return;
    m_bitrate = bitrate;
    // Without a session the value just waits for the next createSession.
    if (!m_session)
        return;
    if (!m_session->setBitRate(bitrate))
        VLOG_ERROR("H264Encode::setBitrate Error setting bitrate! %d", bitrate);
    // Keeps the rate the session reports, which may differ from the one requested.
    m_bitrate = m_session->settings().bitRate > 0 ? m_session->settings().bitRate : bitrate;
    VLOG_INFO("setBitrate");
}

void H264HwEncoderImpl::dropSession()
{
    m_session.reset();
}

void H264HwEncoderImpl::End()
{
    onQueue([&] {
        if (m_session) {
            std::vector<platform::H264Encoder::AccessUnit> rest;
            if (m_session->flush(rest))
                for (const auto& unit : rest)
                    didCompress(unit.data, unit.keyFrame);
        }
        m_session.reset();
        m_error.clear();
    });
    // Done outside the work, which must not destroy the queue it runs on. Later calls run on the
    // caller's thread until initWithConfiguration makes a new queue.
    m_queue.reset();
}
