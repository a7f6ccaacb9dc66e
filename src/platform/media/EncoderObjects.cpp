/*
 * Makes and frees the three FFmpeg objects as a set, through references to the caller's own
 * pointers.
 */
#include "platform/media/EncoderObjects.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace platform::encoder_objects {

bool allocate(const AVCodec* codec, AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet, std::string& error)
{
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        // The level is process-wide and is only ever lowered here: a quieter one already set is
        // kept.
        if (av_log_get_level() > AV_LOG_WARNING)
            av_log_set_level(AV_LOG_WARNING);
    });
    context = avcodec_alloc_context3(codec);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!context || !frame || !packet) {
        error = "out of memory";
        return false;
    }
    return true;
}

void release(AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet)
{
    // Each call accepts null and resets the pointer, so this may follow a partly failed allocate()
    // or be repeated.
    avcodec_free_context(&context);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

std::string errorText(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

} // namespace platform::encoder_objects
