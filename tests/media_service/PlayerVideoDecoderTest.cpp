// The viewers' player's decoder factory: which streams get a decoder node and
// what the player's queue and the decoder watch hear; the pictures it decodes
// against ffmpeg's own decoding of the same stream, at the stream's size and
// at the size a view draws them.
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/media/PlayerVideoDecoder.h"
#include "platform/ui/DesktopCanvas.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIWindow.h"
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

// A pixel of a picture made for its view: cairo's RGB24, a native-endian
// word of 0x00RRGGBB.
Image::Pixel decodedPixel(const platform::VideoPicture& picture, int x, int y)
{
    uint32_t word = 0;
    std::memcpy(&word, picture.pixels() + size_t(y) * size_t(picture.stride()) + size_t(x) * 4, 4);
    return {uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word), 255};
}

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

namespace {

// Ten pictures of ffmpeg's test bars, 320 x 240, in H.264 without B-frames
// (each packet gives its picture at once), in a folder of their own; made
// once a run, the cases and their repeats reading the same file.
const std::string& encodedBars()
{
    static const std::string flv = [] {
        const std::string path = peers::DebianProgram::makeScratchFolder("player-decoder-bars") + "/bars.flv";
        const auto made = peers::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=size=320x240:rate=15", "-frames:v", "10", "-c:v", "libx264",
                                          "-pix_fmt", "yuv420p", "-bf", "0", path});
        return made.exitCode == 0 ? path : std::string();
    }();
    return flv;
}

} // namespace

TEST(PlayerVideoDecoder, PicturesMatchFfmpegsOwnDecoding)
{
    const std::string folder = peers::DebianProgram::makeScratchFolder("player-decoder");
    const std::string& flv = encodedBars();
    ASSERT_FALSE(flv.empty());
    const std::string reference = folder + "/first.png";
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

    std::vector<platform::VideoPicturePtr> pictures;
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
    ASSERT_EQ(pictures[0]->width(), golden->width());
    ASSERT_EQ(pictures[0]->height(), golden->height());
    int worst = 0;
    double total = 0;
    for (int y = 0; y < golden->height(); ++y)
        for (int x = 0; x < golden->width(); ++x) {
            const Image::Pixel a = decodedPixel(*pictures[0], x, y), b = golden->pixel(x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            worst = std::max(worst, d);
            total += d;
        }
    // Both convert the same YUV; their chroma filters may round apart only
    // along the bars' sharp colour edges.
    EXPECT_LE(total / (golden->width() * golden->height()), 2.0);
    EXPECT_LE(worst, 64);
}

// A view tells the decoder where it draws: from the second picture on, each
// is converted once, on the decoding side, to the part and size it is drawn
// at, and the view copies it with no filter; what shows is what ffmpeg's
// own scaling (and cropping) of the same picture gives.
TEST(PlayerVideoDecoder, PicturesComeAtTheSizeTheirViewDrawsAndAreCopiedAsFfmpegScalesThem)
{
    struct Case {
        const char* name;
        ui::ContentMode mode;
        ui::Rect frame;  // the view in its window, in points
        ui::Size window;
        double scale;
        // ffmpeg's scaling of the stream's picture to what shows, and where
        // that lands in the window, in device pixels.
        const char* filter;
        int atX, atY, width, height;
    };
    const Case cases[] = {
        {"filled and clipped, at scale 2", ui::ContentMode::ScaleAspectFill, ui::Rect(0, 0, 200, 240), {200, 240}, 2,
         "scale=640:480:flags=bilinear,crop=400:480:120:0", 0, 0, 400, 480},
        {"fitted between bars, shrunk", ui::ContentMode::ScaleAspectFit, ui::Rect(0, 0, 200, 300), {200, 300}, 1,
         "scale=200:150:flags=bilinear", 0, 75, 200, 150},
        {"stretched, away from the corner, at scale 3", ui::ContentMode::ScaleToFill, ui::Rect(10, 20, 160, 90),
         {200, 140}, 3, "scale=480:270:flags=bilinear", 30, 60, 480, 270},
    };
    platform::MainLoop::main().bindToCurrentThread();
    const std::string folder = peers::DebianProgram::makeScratchFolder("player-decoder-sized");
    const std::string& flv = encodedBars();
    ASSERT_FALSE(flv.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reference = folder + "/tenth.png";
        ASSERT_EQ(peers::runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", flv, "-vf",
                                  std::string("select=eq(n\\,9),") + c.filter, "-frames:v", "1", "-pix_fmt", "rgba",
                                  reference})
                      .exitCode,
                  0);
        const auto golden = Image::readPng(reference);
        ASSERT_TRUE(golden);
        ASSERT_EQ(golden->width(), c.width);
        ASSERT_EQ(golden->height(), c.height);

        auto window = ui::make<ui::UIWindow>(ui::Rect(0, 0, c.window.width, c.window.height));
        auto view = ui::make<platform::MediaPlayerView>();
        view->setFrame(c.frame);
        view->setContentMode(c.mode);
        window->addSubview(view);
        ui::DesktopCanvas canvas(c.window, c.scale);

        AVFormatContext* input = nullptr;
        ASSERT_EQ(avformat_open_input(&input, flv.c_str(), nullptr, nullptr), 0);
        ASSERT_GE(avformat_find_stream_info(input, nullptr), 0);
        const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        PlayerMessageQueue queue;
        auto node = PlayerVideoDecoder::openVideoDecoder(input->streams[video]->codecpar, {}, queue);
        ASSERT_NE(node, nullptr);

        int shown = 0, atTheirSize = 0;
        uint64_t conversions = 0, filterings = 0, copies = 0;
        std::vector<platform::VideoPicturePtr> pictures;
        AVPacket* packet = av_packet_alloc();
        auto show = [&] {
            for (auto& picture : pictures) {
                if (picture->width() == c.width && picture->height() == c.height)
                    ++atTheirSize;
                view->slot()->put(std::move(picture));
                view->setNeedsDisplay();
                canvas.draw({window.get()});
                // The first picture, made before the view drew, is filtered
                // to the view; the counts start after it.
                if (++shown == 1) {
                    conversions = PlayerVideoDecoder::conversionsMade();
                    filterings = ui::pictureFilterings();
                    copies = ui::picturesCopied();
                }
            }
            pictures.clear();
        };
        while (av_read_frame(input, packet) >= 0) {
            if (packet->stream_index == video) {
                EXPECT_TRUE(node->decode(packet, view->slot()->placement(), nullptr, pictures));
            }
            av_packet_unref(packet);
            show();
        }
        node->decode(nullptr, view->slot()->placement(), nullptr, pictures);
        show();
        av_packet_free(&packet);
        avformat_close_input(&input);

        ASSERT_EQ(shown, 10);
        EXPECT_EQ(atTheirSize, 9);
        EXPECT_EQ(PlayerVideoDecoder::conversionsMade() - conversions, 9u) << "one conversion a picture";
        EXPECT_EQ(ui::pictureFilterings() - filterings, 0u) << "nothing scaled on the main thread";
        EXPECT_EQ(ui::picturesCopied() - copies, 9u);
        // The stream's size for the first, then a few at the drawn size
        // taken again in turn, not one a picture.
        EXPECT_LE(node->buffersMade(), 3u);

        int worst = 0;
        double total = 0;
        for (int y = 0; y < c.height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(canvas.pixels() + size_t(c.atY + y) * canvas.stride());
            for (int x = 0; x < c.width; ++x) {
                const uint32_t drawn = row[c.atX + x];
                const Image::Pixel b = golden->pixel(x, y);
                const int d = std::max({std::abs(int((drawn >> 16) & 0xFF) - b.r),
                                        std::abs(int((drawn >> 8) & 0xFF) - b.g), std::abs(int(drawn & 0xFF) - b.b)});
                // A cropped picture's outer two columns and rows filter from
                // fewer neighbours than ffmpeg's whole picture gives them.
                if (x >= 2 && y >= 2 && x < c.width - 2 && y < c.height - 2)
                    worst = std::max(worst, d);
                total += d;
            }
        }
        // The same scaler on the same picture: they round apart, no more.
        EXPECT_LE(total / (c.width * c.height), 1.5);
        EXPECT_LE(worst, 8);
    }
}
