// Pull-to-decoded-frame latency of the engine's RTMP pull: from starting the
// receiver to the first H.264 picture decoded from its ring, beside ffmpeg
// reading the same live stream to its first decoded frame ("ffmpeg -i rtmp://…
// -frames:v 1 -f null -", the way a player starts), in the same run. The
// stream is lavfi's test picture at 15 fps with a key frame every second,
// published in real time to a local nginx-rtmp. Prints both medians.
//
//   bench_QXVideo_pull [rounds]   (7 by default)
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "QXVideo/EngineLog.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"
#include "peers/DebianProgram.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"

using namespace cohost;
using Clock = std::chrono::steady_clock;

namespace {

double EngineFirstPictureMs(const std::string& url)
{
    const auto t0 = Clock::now();
    Crtmp_Manager manager;
    manager.SetUrl(url, 0);
    manager.Start_PullStream();
    CX264CodecNew decoder;
    decoder.Open(CCodec::MODE_DECODER);
    decoder.SetFrameSize(320, 240, 24);
    std::vector<uint8_t> au(1 << 20), picture(320 * 240 * 3);
    STRU_RTMP_FRAME frame;
    frame.buf = au.data();
    frame.capacity = uint32_t(au.size());
    const auto recv = manager.GetReceiver();
    double ms = -1;
    while (Clock::now() - t0 < std::chrono::seconds(15)) {
        if (recv->GetVideoData(frame) != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        int32_t outLen = 0;
        if (decoder.DeCodec(au.data(), int32_t(frame.length), picture.data(), int32_t(picture.size()), outLen, 1) &&
            outLen > 0) {
            ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            break;
        }
    }
    manager.Stop_PullStream();
    return ms;
}

double FfmpegFirstPictureMs(const std::string& url)
{
    const auto t0 = Clock::now();
    const auto result = peers::runTool({ "ffmpeg", "-nostdin", "-loglevel", "error", "-i", url, "-frames:v", "1", "-an",
                                         "-f", "null", "-" },
                                       std::chrono::seconds(20));
    if (result.exitCode != 0) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    SetEngineLogSink([](const std::string&) {});
    peers::NginxRtmpServer::Options options;
    options.record = false;
    peers::NginxRtmpServer server(options);
    if (!server.start()) {
        fprintf(stderr, "nginx-rtmp did not start: %s\n", server.error().c_str());
        return 1;
    }
    const std::string url = server.url("bench");
    peers::DebianProgram publisher;
    const std::string log = (server.folder() / "publisher.log").string();
    if (!publisher.start({ "/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                           "testsrc=size=320x240:rate=15", "-t", "120", "-c:v", "libx264", "-preset", "ultrafast",
                           "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-f", "flv", url },
                         log, peers::DebianProgram::Rights::Caller)) {
        fprintf(stderr, "ffmpeg publisher did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));

    std::vector<double> engine, ffmpeg;
    for (int round = 0; round < rounds; ++round) {
        engine.push_back(EngineFirstPictureMs(url));
        ffmpeg.push_back(FfmpegFirstPictureMs(url));
    }
    publisher.stop();
    server.stop();
    printf("RTMP pull to first decoded picture, 320 x 240 at 15 fps, key frame every 1 s, %d rounds\n", rounds);
    printf("engine receiver + decoder   median %8.1f ms\n", Median(engine));
    printf("ffmpeg -i rtmp:// -f null   median %8.1f ms   (reference, same stream)\n", Median(ffmpeg));
    return 0;
}
