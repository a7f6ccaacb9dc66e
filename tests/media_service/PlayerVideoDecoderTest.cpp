// The viewers' player's decoder factory: which streams get a decoder node and
// what the player's queue and the decoder watch hear; the pictures it decodes
// against ffmpeg's own decoding of the same stream.
#include "platform/Log.h"
#include "platform/media/PlayerVideoDecoder.h"
#include "platform/media/VideoDecoderWatch.h"
#include "peers/DebianProgram.h"
#include "peers/MediaTools.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>

using platform::Image;
using platform::PlayerMessageQueue;
using platform::PlayerVideoDecoder;
using platform::VideoDecoderWatch;

namespace {

struct Stopper : platform::VideoDecoderWatchDelegate {
    std::atomic<int> stops{0};
    void doForceStop() override { ++stops; }
};

struct LogLines {
    std::vector<std::string> lines;
    std::mutex lock;
    LogLines()
    {
        platform::Log::setSink([this](platform::LogLevel, const std::string& line) {
            std::scoped_lock hold(lock);
            lines.push_back(line);
        });
    }
    ~LogLines() { platform::Log::setSink(nullptr); }
    bool contains(const std::string& text)
    {
        std::scoped_lock hold(lock);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

struct Parameters {
    AVCodecParameters* p = avcodec_parameters_alloc();
    explicit Parameters(AVCodecID id)
    {
        p->codec_type = AVMEDIA_TYPE_VIDEO;
        p->codec_id = id;
    }
    ~Parameters() { avcodec_parameters_free(&p); }
};

std::optional<PlayerMessageQueue::Message> Opened(PlayerMessageQueue& queue)
{
    auto message = queue.take();
    if (message) {
        EXPECT_EQ(message->what, PlayerMessageQueue::kVideoDecoderOpened);
    }
    return message;
}

} // namespace

TEST(PlayerVideoDecoder, OnlyH264GetsADecoderAndTheQueueHearsWhichItGot)
{
    struct Row {
        AVCodecID codec;
        bool option;
        int arg;
        const char* why;
    };
    const Row rows[] = {
        {AV_CODEC_ID_H264, true, 1, "H.264 decodes in software here"},
        {AV_CODEC_ID_HEVC, true, 0, "H.265 has no decoder node"},
        {AV_CODEC_ID_MPEG4, true, 0, "nor has MPEG-4"},
        {AV_CODEC_ID_H264, false, 0, "with the option off nothing is tried"},
    };
    LogLines log;
    for (const Row& row : rows) {
        Parameters stream(row.codec);
        PlayerMessageQueue queue;
        PlayerVideoDecoder::Options options;
        options.videotoolbox = row.option;
        const auto node = PlayerVideoDecoder::openVideoDecoder(stream.p, options, queue);
        EXPECT_EQ(node != nullptr, row.arg == 1) << row.why;
        const auto message = Opened(queue);
        ASSERT_TRUE(message) << row.why;
        EXPECT_EQ(message->arg1, row.arg) << row.why;
        EXPECT_FALSE(queue.take()) << row.why << ": one message";
    }
    EXPECT_TRUE(log.contains("Videotoolbox-pipeline:open_video_decoder: not H264"));
    EXPECT_TRUE(log.contains("vtb fail!!! switch to ffmpeg decode!!!! "));

    // No open stream, or an aborted queue: no node, and nothing posted.
    PlayerMessageQueue queue;
    EXPECT_EQ(PlayerVideoDecoder::openVideoDecoder(nullptr, {}, queue), nullptr);
    EXPECT_EQ(Opened(queue)->arg1, 0);
    queue.abort();
    Parameters h264(AV_CODEC_ID_H264);
    EXPECT_NE(PlayerVideoDecoder::openVideoDecoder(h264.p, {}, queue), nullptr);
    EXPECT_FALSE(queue.take());
}

TEST(PlayerVideoDecoder, AFailedH264DecoderStopsThePlayerOnlyThroughASetDelegate)
{
    // An AVC configuration record cut short after its profile, with the
    // decoder told to fail on broken input: FFmpeg refuses to open.
    Parameters stream(AV_CODEC_ID_H264);
    const uint8_t broken[] = {1, 0x42, 0xC0};
    stream.p->extradata = static_cast<uint8_t*>(av_mallocz(sizeof(broken) + AV_INPUT_BUFFER_PADDING_SIZE));
    std::memcpy(stream.p->extradata, broken, sizeof(broken));
    stream.p->extradata_size = int(sizeof(broken));
    PlayerVideoDecoder::Options options;
    options.codecOptions["err_detect"] = "explode";

    LogLines log;
    PlayerMessageQueue queue;
    EXPECT_EQ(PlayerVideoDecoder::openVideoDecoder(stream.p, options, queue), nullptr);
    EXPECT_EQ(Opened(queue)->arg1, 0);
    EXPECT_TRUE(log.contains("could not init video tool box decoder !!!"));

    auto stopper = std::make_shared<Stopper>();
    VideoDecoderWatch::instance().setDelegate(stopper);
    EXPECT_EQ(PlayerVideoDecoder::openVideoDecoder(stream.p, options, queue), nullptr);
    EXPECT_EQ(stopper->stops, 1);
    EXPECT_EQ(Opened(queue)->arg1, 0);

    // A delegate that went away is not called.
    std::weak_ptr<Stopper> gone = stopper;
    stopper.reset();
    EXPECT_TRUE(gone.expired());
    EXPECT_EQ(PlayerVideoDecoder::openVideoDecoder(stream.p, options, queue), nullptr);
    EXPECT_EQ(VideoDecoderWatch::instance().delegate(), nullptr);
    VideoDecoderWatch::instance().setDelegate({});
}

TEST(PlayerVideoDecoder, PicturesMatchFfmpegsOwnDecoding)
{
    const std::string folder = peers::DebianProgram::makeScratchFolder("player-decoder");
    const std::string flv = folder + "/bars.flv";
    const std::string reference = folder + "/first.png";
    ASSERT_EQ(peers::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                              "testsrc=size=320x240:rate=15", "-frames:v", "10", "-c:v", "libx264", "-pix_fmt",
                              "yuv420p", "-bf", "0", flv})
                  .exitCode,
              0);
    ASSERT_EQ(peers::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", flv, "-frames:v", "1", "-pix_fmt",
                              "rgba", reference})
                  .exitCode,
              0);

    AVFormatContext* input = nullptr;
    ASSERT_EQ(avformat_open_input(&input, flv.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(video, 0);
    PlayerMessageQueue queue;
    auto node = PlayerVideoDecoder::openVideoDecoder(input->streams[video]->codecpar, {}, queue);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(Opened(queue)->arg1, 1);

    std::vector<Image> pictures;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video) {
            EXPECT_TRUE(node->decode(packet, pictures));
        }
        av_packet_unref(packet);
    }
    node->decode(nullptr, pictures);
    av_packet_free(&packet);
    avformat_close_input(&input);

    ASSERT_EQ(pictures.size(), 10u);
    const auto golden = Image::readPng(reference);
    ASSERT_TRUE(golden);
    ASSERT_EQ(pictures[0].width(), golden->width());
    ASSERT_EQ(pictures[0].height(), golden->height());
    int worst = 0;
    double total = 0;
    for (int y = 0; y < golden->height(); ++y)
        for (int x = 0; x < golden->width(); ++x) {
            const Image::Pixel a = pictures[0].pixel(x, y), b = golden->pixel(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            worst = std::max(worst, d);
            total += d;
        }
    // Both convert the same YUV; their chroma filters may round apart only
    // along the bars' sharp colour edges.
    EXPECT_LE(total / (golden->width() * golden->height()), 2.0);
    EXPECT_LE(worst, 64);
}
