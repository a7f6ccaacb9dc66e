// The channels' media roads against Debian's nginx-rtmp: a send channel fed
// synthetic PCM and RGB publishes through the host's publisher and ffprobe
// reads the recording; a publisher that cannot connect is reconnected on a
// worker while frames are dropped; receive channels on a pulled stream (ffmpeg
// publishing lavfi sources) deliver RGB pictures and PCM.
#include "EngineLogCapture.h"
#include "MediaSamples.h"
#include "TsharkRows.h"

#include "QXVideo/CEngineSetting.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "media_service/EngineRtmpPublisher.h"
#include "peers/DebianProgram.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

using namespace cohost;
using namespace enginetest;

namespace {

// One video frame lasts 44100 / 15 = 2940 samples, a whole number, so placing pictures on the
// audio time line involves no rounding.
constexpr int kWidth = 320, kHeight = 240, kFps = 15, kRate = 44100, kChannels = 2;
constexpr int kBlockFrames = 2048; // one capture block: channels × 2048 × 2 bytes

// ffprobe prints bare key=value lines here, without section wrappers. ProbeValue and the
// packet-time parsing below both depend on that form.
std::string Probe(const std::string& path, const std::string& streams, const std::string& entries)
{
    return peers::runTool({"ffprobe", "-v", "error", "-select_streams", streams, "-show_entries", entries, "-of",
                           "default=noprint_wrappers=1", path})
        .output;
}

// An open end point whose publisher is the host's, with an audio and a video
// send channel.
struct Sender {
    CEndPoint endpoint;
    uint32_t audioId = 0;
    uint32_t videoId = 0;
    CX264CodecNew encoder;
    // 1 MiB of output room, against 320 × 240 × 3 = 230400 bytes for a raw picture. It is
    // allocated once and reused for each encoded frame.
    std::vector<uint8_t> encoded = std::vector<uint8_t>(1 << 20);
    int videoFrames = 0;
    int64_t audioSamples = 0;

    // Audio is handed over as raw PCM and the channel encodes it, while pictures pass through this
    // struct's own encoder first. The encoder must therefore be opened with the same size and rate
    // as the video channel.
    Sender()
    {
        media::EngineRtmpPublisher::Install();
        EXPECT_TRUE(endpoint.Open(0));
        SendChannelInfo audio;
        audio.byCodecType = CSendChannel::CODEC_AAC;
        audio.audio.u64SamplesPerSec = kRate;
        audio.audio.wChannels = kChannels;
        audio.audio.bySilenceOff = 1;
        audioId = endpoint.CreateSendChannel(0, audio);
        SendChannelInfo video;
        video.byCodecType = CSendChannel::CODEC_H264;
        video.video.iWidth = kWidth;
        video.video.iHeight = kHeight;
        video.video.sFramesPerSecond = kFps;
        videoId = endpoint.CreateSendChannel(1, video);
        encoder.SetEncoderParams(kWidth, kHeight, kFps, 300);
        encoder.SetFrameSize(kWidth, kHeight, 24);
        EXPECT_EQ(encoder.Open(CCodec::MODE_ENCODER), 1);
    }
    // The publisher factory is a static setting that outlives the end point, so it is cleared here
    // to keep one test's publisher out of the next.
    ~Sender() { CEngineSetting::SetRtmpPublisherFactory({}); }

    // Sends about `seconds` of media, audio and video interleaved on one time line.
    void send(double seconds)
    {
        // The target is a position on the sender's whole time line, not an amount to add. After
        // send(0.2) has stopped at 5 blocks = 10240 samples, send(0.4) runs to 17640 and adds just
        // 4 blocks. Repeating an earlier value sends nothing.
        const int64_t until = int64_t(seconds * kRate);
        while (audioSamples < until) {
            auto pcm = Tone(440, kRate, kChannels, kBlockFrames, 8000, audioSamples);
            // The length is in bytes, two per sample: 2048 × 2 channels × 2 = 8192. The time comes
            // from the running sample total, so truncation does not add up: the blocks start at 0,
            // 46 and 92 ms.
            endpoint.SendAudioFrame(audioId, reinterpret_cast<uint8_t*>(pcm.data()), int(pcm.size() * 2),
                                    uint32_t(audioSamples * 1000 / kRate));
            audioSamples += kBlockFrames;
            // Frame n is due at sample n × 2940. The first block ends at 2048 and lets out frame
            // 0; the second ends at 4096 and lets out frame 1. The audio count must be advanced
            // before this test, or pictures would lag a block behind.
            while (int64_t(videoFrames) * kRate / kFps < audioSamples) {
                auto rgb = MovingPicture(kWidth, kHeight, videoFrames);
                int32_t length = 0, key = 0;
                if (encoder.EnCodec(rgb.data(), int32_t(rgb.size()), encoded.data(), int32_t(encoded.size()), length,
                                    key) && length > 0)
                    endpoint.SendVideoFrame(videoId, encoded.data(), length, uint32_t(videoFrames * 1000 / kFps), key);
                // Counted even when the encoder yields nothing, so later pictures keep their own
                // times and the loop cannot stall on one frame.
                ++videoFrames;
            }
        }
    }
};

} // namespace

// The order matters: the server listens before the push URL is set, so the first connect succeeds,
// and the end point is closed before the recording is awaited and probed.
TEST(SendChannelMedia, PublishesH264WithoutBFramesAndAacAtTheEncodersRate)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    EngineLogCapture log;
    Sender sender;
    ASSERT_NE(sender.audioId, 0u);
    ASSERT_NE(sender.videoId, 0u);
    // The query gives the log check at the end something recognisable to search for.
    const std::string url = server.url("mic1") + "?key=streamsecret";
    ASSERT_EQ(sender.endpoint.SetAvsRtmpPushUrl(url.c_str()), 1);
    sender.send(3.0);
    sender.endpoint.Close();
    ASSERT_TRUE(server.waitForRecording("mic1", std::chrono::seconds(10))) << server.errorLog();
    const std::string path = server.recordingPath("mic1").string();

    const std::string video = Probe(path, "v:0", "stream=codec_name,has_b_frames,width,height");
    EXPECT_EQ(ProbeValue(video, "codec_name"), "h264") << video;
    // SendVideoFrame takes a single time per frame, which leaves no way to state a decoding time
    // apart from the display time, as B-frames would need.
    EXPECT_EQ(ProbeValue(video, "has_b_frames"), "0") << video;
    EXPECT_EQ(ProbeValue(video, "width"), std::to_string(kWidth));
    const std::string audio = Probe(path, "a:0", "stream=codec_name,sample_rate,channels");
    EXPECT_EQ(ProbeValue(audio, "codec_name"), "aac") << audio;
    EXPECT_EQ(ProbeValue(audio, "sample_rate"), std::to_string(kRate)) << audio;
    EXPECT_EQ(ProbeValue(audio, "channels"), std::to_string(kChannels)) << audio;

    // Each raw frame sits at its place on the sample time line: the last
    // packet's time is (packets − 1) × 1024 / rate, to the millisecond.
    std::istringstream packets(Probe(path, "a:0", "packet=pts_time"));
    std::vector<double> times;
    for (std::string line; std::getline(packets, line);)
        if (line.rfind("pts_time=", 0) == 0)
            times.push_back(std::stod(line.substr(9)));
    // Three seconds round up to 65 blocks, or 130 AAC frames of 1024 samples, so 100 leaves slack.
    // The assertion also protects front() and back() below from an empty list.
    ASSERT_GT(times.size(), 100u);
    // With 130 packets the span is 129 × 1024 / 44100 ≈ 2.995 s. Adding up a rounded 23 ms per
    // packet instead of 23.22 would end about 28 ms short, far outside the 2 ms tolerance.
    EXPECT_NEAR(times.back() - times.front(), double(times.size() - 1) * 1024 / kRate, 0.002);

    for (const std::string& line : log.lines())
        EXPECT_EQ(line.find("streamsecret"), std::string::npos) << line;
    EXPECT_TRUE(log.contains("CRtpSession::SetAvsRtmpPushUrl connect ok :rtmp://127.0.0.1:" + std::to_string(server.port())
                             + "/live/***?***"));
}

TEST(SendChannelMedia, ADroppedLinkIsReconnectedOnAWorkerWhileFramesAreDropped)
{
    peers::NginxRtmpServer::Options options;
    // The port is chosen before the server runs, so the URL can be tried while nothing listens and
    // the same URL works once the server starts.
    options.port = peers::freeLoopbackPort();
    peers::NginxRtmpServer server(options);
    EngineLogCapture log;
    Sender sender;
    const std::string url = "rtmp://127.0.0.1:" + std::to_string(options.port) + "/live/later";
    // The failed call still leaves the URL with the session: it is not set again below, and the
    // later reconnect uses it.
    EXPECT_EQ(sender.endpoint.SetAvsRtmpPushUrl(url.c_str()), 0) << "nobody listens yet";

    // Frames while nobody listens are dropped; the sender never waits for a
    // connect, which runs on the session's worker.
    sender.send(0.2);
    EXPECT_TRUE(log.contains("CSendChannel::SendFrame rtmp server cant connect"));
    CRtpSession& session = *sender.endpoint.GetSession();
    // The failing attempt has to end before the server starts, so that the next send begins a
    // fresh one.
    ASSERT_TRUE(WaitFor([&] { return !session.IsReconnecting(); }, std::chrono::seconds(10)));

    ASSERT_TRUE(server.start()) << server.error();
    sender.send(0.4); // starts another reconnect, which now succeeds
    ASSERT_TRUE(WaitFor([&] { return session.GetPublisher()->IsConnected(); }, std::chrono::seconds(10)));
    // Continues from sample 18432 to 90112, about 1.6 s of audio sent after the link is up.
    sender.send(2.0);
    sender.endpoint.Close();
    ASSERT_TRUE(server.waitForRecording("later", std::chrono::seconds(10))) << server.errorLog();
    const std::string audio = Probe(server.recordingPath("later").string(), "a:0", "stream=codec_name,sample_rate");
    EXPECT_EQ(ProbeValue(audio, "codec_name"), "aac") << audio;
    EXPECT_EQ(ProbeValue(audio, "sample_rate"), std::to_string(kRate)) << audio;
}

TEST(SendChannelMedia, WithoutAPublisherFramesAreRefused)
{
    EngineLogCapture log;
    Sender sender;
    // This must follow the Sender, whose constructor installs the publisher. The channels and the
    // open end point stay usable; what is lacking is a publisher when the push URL is set.
    CEngineSetting::SetRtmpPublisherFactory({});
    EXPECT_EQ(sender.endpoint.SetAvsRtmpPushUrl("rtmp://127.0.0.1:1/live/x"), 0);
    sender.send(0.1);
    EXPECT_TRUE(log.contains("not call setavspushurl mp_rtmpsession is null !!!!!"));
}

namespace {

// Tallies what the receive callbacks deliver. The counters are atomic because the test polls them
// while callbacks are still adding to them.
struct Delivered {
    std::atomic<int> pictures{0};
    std::atomic<int> wrongSize{0};
    std::atomic<int> sounds{0};

    // Static so that it can be given as a plain function pointer; the object comes back through
    // the user pointer. A full picture is 230400 bytes, and an empty frame counts as neither right
    // nor wrong.
    static int32_t Picture(void* user, STRU_CALLBACK_FRAME* frame)
    {
        auto* self = static_cast<Delivered*>(user);
        if (frame->uLength == uint32_t(kWidth * kHeight * 3))
            ++self->pictures;
        else if (frame->uLength != 0)
            ++self->wrongSize;
        return 1;
    }
    static int32_t Sound(void* user, STRU_CALLBACK_FRAME* frame)
    {
        auto* self = static_cast<Delivered*>(user);
        const auto* pcm = reinterpret_cast<const int16_t*>(frame->pData);
        // A block counts once, at its first non-zero sample, so pure silence cannot satisfy the
        // test. A null data pointer skips the loop.
        for (uint32_t i = 0; pcm && i < frame->uLength / 2; ++i)
            if (pcm[i] != 0) {
                ++self->sounds;
                break;
            }
        return 1;
    }
};

} // namespace

TEST(RecvChannelMedia, PulledStreamReachesTheCallbacksAsRgbAndPcm)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    const std::string url = server.url("remote");
    peers::DebianProgram ffmpeg;
    const std::string log = peers::DebianProgram::makeScratchFolder("pull-publisher") + "/ffmpeg.log";
    // Input is read at its native rate, so the 20 s of media stay live for about as long as the
    // wait below. A key frame every 15 pictures means a puller that joins late waits about a
    // second for one.
    ASSERT_TRUE(ffmpeg.start({"/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi",
                              "-i", "testsrc=size=320x240:rate=15", "-f", "lavfi", "-i",
                              "sine=frequency=1000:sample_rate=44100", "-t", "20", "-c:v", "libx264", "-preset",
                              "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac",
                              "-ar", "44100", "-ac", "2", "-f", "flv", url},
                             log, peers::DebianProgram::Rights::Caller));

    CEndPoint endpoint;
    ASSERT_TRUE(endpoint.Open(0));
    ASSERT_EQ(endpoint.AddEndpoint(1), 1);
    Delivered delivered;
    RecvChannelInfo video;
    // Both channels name mic 2, the index given to SetAvsRtmpPullUrl, so one pulled stream feeds
    // the two of them.
    video.iMicIndex = 2;
    video.byCodecType = CRecvChannel::CODEC_H264;
    video.video.sWidth = kWidth;
    video.video.sHeight = kHeight;
    video.video.pFrameCallback = &Delivered::Picture;
    video.video.pUser = &delivered;
    RecvChannelInfo audio;
    audio.iMicIndex = 2;
    audio.byCodecType = CRecvChannel::CODEC_AAC;
    audio.audio.pFrameCallback = &Delivered::Sound;
    audio.audio.pUser = &delivered;
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x5001, CRecvChannel::DEVICE_VIDEO, video, 1), 1);
    ASSERT_EQ(endpoint.CreateRecvChannelNew(1, 0x5002, CRecvChannel::DEVICE_AUDIO, audio, 1), 1);
    // The stream may not be there yet: the pull retries until it is.
    ASSERT_EQ(endpoint.SetAvsRtmpPullUrl(2, url.c_str()), 1);
    EXPECT_TRUE(WaitFor([&] { return delivered.pictures > 5 && delivered.sounds > 5; }, std::chrono::seconds(20)))
        << delivered.pictures << " pictures, " << delivered.sounds << " sounds";
    EXPECT_EQ(delivered.wrongSize, 0);

    // Removing a channel with the keep-pulling bit leaves the mic's pull on.
    ASSERT_EQ(endpoint.RemoveRecvChannelNew(0x5001, 1, 1), 1);
    EXPECT_NE(endpoint.GetSession()->GetPullManager(2)->GetReceiver(), nullptr);
    // The audio channel is the last one on mic 2 and is removed without the keep-pulling bit, so
    // the receiver must be gone afterwards.
    ASSERT_EQ(endpoint.RemoveRecvChannel(0x5002), 1);
    EXPECT_EQ(endpoint.GetSession()->GetPullManager(2)->GetReceiver(), nullptr) << "the last removal stops the pull";
    endpoint.Close();
    ffmpeg.stop();
}
