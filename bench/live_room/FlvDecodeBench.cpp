// The room player's picture path on a recorded broadcast: a 432 x 768 FLV
// (H.264 and AAC) read with libavformat, every video packet through the
// player's decoder node (FFmpeg's H.264 decoder and swscale, to the part and
// size the view draws, in cairo's layout) and every picture drawn aspect-fill
// into a 375 x 667 window by the player's view, as fast as it goes. Printed as
// pictures per second beside Debian's "ffmpeg -i rec.flv -f null -" on the
// same file in the same run (which decodes the sound too, with its own
// threads), and beside the same command limited to the picture and one thread,
// the nearest like for like. Also printed: the player's path without the
// drawing. Figures mean something only from an optimised tree without
// sanitizers.
//
//   bench_live_room_flv [rec.flv]   (without a file, one is recorded first:
//                                    20 s of lavfi's test picture at 15 fps)
#include "peers/MediaTools.h"
#include "platform/MainLoop.h"
#include "platform/media/MediaPlayerView.h"
#include "platform/media/PlayerMessageQueue.h"
#include "platform/media/PlayerVideoDecoder.h"
#include "platform/ui/UIImage.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#include <cairo.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

struct Run {
    int pictures = 0;
    double seconds = 0;
    double perSecond() const { return seconds > 0 ? pictures / seconds : 0; }
};

bool record(const std::string& path)
{
    const auto result = peers::runTool(
        {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=432x768:rate=15", "-f",
         "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-t", "20", "-c:v", "libx264", "-preset", "veryfast",
         "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "flv", path},
        std::chrono::minutes(5));
    return result.exitCode == 0;
}

// The player's path: demux, decode, convert, hand to the view, draw (or
// not, to see the drawing's share).
Run ours(const std::string& path, bool drawing = true)
{
    Run run;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0)
        return run;
    avformat_find_stream_info(input, nullptr);
    const int video = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    platform::PlayerMessageQueue messages;
    auto decoder = platform::PlayerVideoDecoder::openVideoDecoder(video >= 0 ? input->streams[video]->codecpar : nullptr,
                                                                  {}, messages);
    if (!decoder) {
        avformat_close_input(&input);
        return run;
    }
    platform::MediaPlayerView view;
    view.setFrame(ui::Rect(0, 0, 375, 667));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 375, 667);
    cairo_t* cr = cairo_create(surface);
    AVPacket* packet = av_packet_alloc();
    std::vector<platform::VideoPicturePtr> decoded;
    const auto draw = [&] {
        for (platform::VideoPicturePtr& picture : decoded) {
            if (drawing) {
                view.slot()->put(std::move(picture));
                view.drawRect(cr, view.bounds());
            }
            ++run.pictures;
        }
        decoded.clear();
    };
    const auto start = Clock::now();
    while (av_read_frame(input, packet) >= 0) {
        if (packet->stream_index == video) {
            decoder->decode(packet, view.slot()->placement(), nullptr, decoded);
            draw();
        }
        av_packet_unref(packet);
    }
    decoder->decode(nullptr, view.slot()->placement(), nullptr, decoded);
    draw();
    cairo_surface_flush(surface);
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    av_packet_free(&packet);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    avformat_close_input(&input);
    return run;
}

Run ffmpeg(const std::vector<std::string>& argv, int pictures)
{
    const auto start = Clock::now();
    const auto result = peers::runTool(argv, std::chrono::minutes(5));
    Run run;
    if (result.exitCode != 0)
        return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.pictures = pictures;
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    platform::MainLoop::main().bindToCurrentThread();
    std::string path;
    std::filesystem::path recorded;
    if (argc > 1) {
        path = argv[1];
    } else {
        recorded = std::filesystem::temp_directory_path() / ("velmora-rec-" + std::to_string(::getpid()) + ".flv");
        path = recorded.string();
        if (!record(path)) {
            std::fprintf(stderr, "could not record %s with ffmpeg\n", path.c_str());
            return 1;
        }
    }
    ours(path); // warm the file cache and the decoder's tables
    const Run player = ours(path);
    const Run decodeOnly = ours(path, false);
    if (player.pictures == 0) {
        std::fprintf(stderr, "no pictures decoded from %s\n", path.c_str());
        return 1;
    }
    const Run reference = ffmpeg({"ffmpeg", "-nostdin", "-loglevel", "error", "-i", path, "-f", "null", "-"},
                                 player.pictures);
    const Run single = ffmpeg(
        {"ffmpeg", "-nostdin", "-loglevel", "error", "-threads", "1", "-i", path, "-an", "-f", "null", "-"},
        player.pictures);
    std::printf("%-54s %6d pictures %8.1f pictures/s\n", "player: decode, RGBA, draw 375x667 aspect fill",
                player.pictures, player.perSecond());
    std::printf("%-54s %6d pictures %8.1f pictures/s\n", "player: decode and RGBA only", decodeOnly.pictures,
                decodeOnly.perSecond());
    std::printf("%-54s %6d pictures %8.1f pictures/s\n", "reference: ffmpeg -i rec.flv -f null -", reference.pictures,
                reference.perSecond());
    std::printf("%-54s %6d pictures %8.1f pictures/s\n", "reference: ffmpeg -threads 1 -i rec.flv -an -f null -",
                single.pictures, single.perSecond());
    if (!recorded.empty())
        std::filesystem::remove(recorded);
    return 0;
}
