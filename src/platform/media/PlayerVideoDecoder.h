// The viewers' player's video decoder node and the factory that opens it when
// the player opens a stream's video: FFmpeg's software H.264 decoder stands
// where the phone's hardware decoder stood, so only H.264 gets a picture. The
// factory tells the player's message queue which it got (10001 with 1 or 0)
// and, when an H.264 decoder cannot be made, the shared decoder watch's
// delegate (doForceStop). Runs on the player's own thread; one thread at a
// time per node.
#pragma once

#include "platform/media/PictureBufferPool.h"
#include "platform/media/PlayerMessageQueue.h"
#include "platform/media/VideoPicture.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;
struct SwsContext;

namespace platform {

class PlayerVideoDecoder {
public:
    struct Options {
        // The player's "videotoolbox" option: off, the player opens no
        // decoder node and the stream plays without picture.
        bool videotoolbox = true;
        // Handed to the decoder as it opens (FFmpeg's codec options).
        std::map<std::string, std::string> codecOptions;
    };

    // Null `stream` (no open video stream) gets no node.
    static std::unique_ptr<PlayerVideoDecoder> openVideoDecoder(const AVCodecParameters* stream,
                                                                const Options& options, PlayerMessageQueue& queue);

    ~PlayerVideoDecoder();
    PlayerVideoDecoder(const PlayerVideoDecoder&) = delete;
    PlayerVideoDecoder& operator=(const PlayerVideoDecoder&) = delete;

    // A view may ask for pictures up to this many pixels a side; past it (a
    // placement gone wrong) pictures come at the stream's own size.
    static constexpr int kLargestSide = 8192;

    // Decodes one packet (null flushes). Each picture it completes that
    // `wanted` keeps (null: every one) is converted, in one step, to the
    // part and size `placement` says (the stream's own size while it is
    // empty) and appended. False when the decoder refuses the packet; the
    // node stays usable for the next one.
    bool decode(const AVPacket* packet, const VideoPlacement& placement, const std::function<bool()>& wanted,
                std::vector<VideoPicturePtr>& pictures);
    bool decode(const AVPacket* packet, std::vector<VideoPicturePtr>& pictures)
    {
        return decode(packet, {}, nullptr, pictures);
    }

    // Pictures converted by every node of the process, one conversion each.
    static uint64_t conversionsMade();
    uint64_t buffersMade() const { return m_buffers->buffersMade(); }

private:
    PlayerVideoDecoder() = default;
    static std::unique_ptr<PlayerVideoDecoder> makeNode(const AVCodecParameters& stream, const Options& options);
    VideoPicturePtr convert(AVFrame& frame, const VideoPlacement& placement);

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_part = nullptr;
    SwsContext* m_scaler = nullptr;
    std::shared_ptr<PictureBufferPool> m_buffers = PictureBufferPool::make();
};

} // namespace platform
