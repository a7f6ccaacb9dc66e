// A player of the room's co-host stream as the media engine would be: FFmpeg
// opens a stream URL (nginx-rtmp's) on a thread of its own, decodes its video
// and hands every picture on as packed RGB24 at the stream's size. The
// callback runs on that thread; stop() (or the destructor) ends it and waits.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace live_room_test {

class StreamDecoder {
public:
    using Picture = std::function<void(const std::vector<uint8_t>& rgb, int width, int height)>;

    StreamDecoder(std::string url, Picture picture)
        : m_url(std::move(url)), m_picture(std::move(picture)), m_thread([this] { run(); })
    {
    }
    ~StreamDecoder() { stop(); }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    int pictures() const { return m_pictures.load(); }
    // Why the decoding ended early; empty while it runs or after a stop.
    std::string error() const
    {
        return m_failed.load() ? m_error : std::string();
    }

private:
    static uint8_t* alignedStart(std::vector<uint8_t>& bytes)
    {
        const auto at = reinterpret_cast<uintptr_t>(bytes.data());
        return bytes.data() + ((64 - at % 64) % 64);
    }

    static int interrupted(void* self) { return static_cast<StreamDecoder*>(self)->m_stop.load() ? 1 : 0; }

    void fail(std::string why)
    {
        m_error = std::move(why);
        m_failed = true;
    }

    void run()
    {
        AVFormatContext* format = avformat_alloc_context();
        format->interrupt_callback = {&StreamDecoder::interrupted, this};
        AVDictionary* options = nullptr;
        av_dict_set(&options, "rw_timeout", "15000000", 0);
        if (avformat_open_input(&format, m_url.c_str(), nullptr, &options) < 0) {
            av_dict_free(&options);
            return fail("cannot open " + m_url);
        }
        av_dict_free(&options);
        AVCodecContext* codec = nullptr;
        SwsContext* scale = nullptr;
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        const int stream = avformat_find_stream_info(format, nullptr) >= 0
            ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
            : -1;
        if (stream < 0) {
            fail("no video in " + m_url);
        } else {
            const AVCodecParameters* parameters = format->streams[stream]->codecpar;
            const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
            codec = decoder ? avcodec_alloc_context3(decoder) : nullptr;
            if (!codec || avcodec_parameters_to_context(codec, parameters) < 0
                || avcodec_open2(codec, decoder, nullptr) < 0)
                fail("no decoder for " + m_url);
        }
        std::vector<uint8_t> rgb;
        std::vector<uint8_t> padded;
        while (!m_failed && !m_stop && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0) {
                while (avcodec_receive_frame(codec, frame) >= 0) {
                    const int w = frame->width, h = frame->height;
                    scale = sws_getCachedContext(scale, w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_RGB24,
                                                 SWS_BILINEAR, nullptr, nullptr, nullptr);
                    // swscale's vector code works in aligned blocks past a
                    // row's end: it converts into rows of its own alignment,
                    // which are then packed for the mic's view.
                    const int stride = FFALIGN(w * 3, 64);
                    if (padded.size() < size_t(stride) * size_t(h) + 64)
                        padded.assign(size_t(stride) * size_t(h) + 64, 0);
                    uint8_t* planes[4] = {alignedStart(padded), nullptr, nullptr, nullptr};
                    int strides[4] = {stride, 0, 0, 0};
                    sws_scale(scale, frame->data, frame->linesize, 0, h, planes, strides);
                    rgb.resize(size_t(w) * size_t(h) * 3);
                    for (int y = 0; y < h; ++y)
                        std::memcpy(rgb.data() + size_t(y) * size_t(w) * 3, planes[0] + size_t(y) * size_t(stride),
                                    size_t(w) * 3);
                    m_picture(rgb, w, h);
                    ++m_pictures;
                }
            }
            av_packet_unref(packet);
        }
        sws_freeContext(scale);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    const std::string m_url;
    Picture m_picture;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::atomic<int> m_pictures{0};
    std::string m_error;  // written before m_failed is set
    std::thread m_thread;  // last: started once the rest exists
};

} // namespace live_room_test
