// The RTMP pull against Debian's nginx-rtmp, fed by ffmpeg from lavfi sources
// in real time. nginx records what the publisher sent; ffmpeg's "-c copy" of
// that recording is the reference the receiver's rings are held against.
#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/codec/CAACCodec.h"
#include "QXVideo/codec/CX264CodecNew.h"
#include "QXVideo/device/CAudioOutputDevice.h"
#include "QXVideo/device/CAvSyncTable.h"
#include "QXVideo/device/CWavePlay.h"
#include "QXVideo/rtmp_recv/Crtmp_Manager.h"
#include "peers/DebianProgram.h"
#include "peers/MediaTools.h"
#include "peers/NginxRtmpServer.h"
#include "support/EventLog.h"

using namespace cohost;
using Bytes = std::vector<uint8_t>;

namespace {

// Publishes lavfi's test picture and a 1 kHz tone, in real time.
std::vector<std::string> PublisherArgs(const std::string& url, int seconds)
{
    return { "/usr/bin/ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re",
             "-f", "lavfi", "-i", "testsrc=size=320x240:rate=15",
             "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100",
             "-t", std::to_string(seconds),
             "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-g", "15", "-pix_fmt", "yuv420p",
             "-c:a", "aac", "-b:a", "64k", "-ar", "44100", "-ac", "1",
             "-f", "flv", url };
}

// NAL units of an Annex-B stream, start codes (3 or 4 bytes) removed.
std::vector<Bytes> NalUnits(const Bytes& stream)
{
    std::vector<Bytes> nals;
    size_t i = 0, start = std::string::npos;
    auto flush = [&](size_t end) {
        if (start == std::string::npos) return;
        while (end > start && stream[end - 1] == 0) --end; // a 4-byte code's leading zero
        nals.emplace_back(stream.begin() + std::ptrdiff_t(start), stream.begin() + std::ptrdiff_t(end));
    };
    while (i + 3 <= stream.size()) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            flush(i);
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    flush(stream.size());
    return nals;
}

// Raw AAC frames of an ADTS stream.
std::vector<Bytes> AdtsPayloads(const Bytes& adts)
{
    std::vector<Bytes> frames;
    size_t i = 0;
    while (i + 7 <= adts.size() && adts[i] == 0xFF && (adts[i + 1] & 0xF0) == 0xF0) {
        const size_t header = (adts[i + 1] & 1) ? 7 : 9;
        const size_t length = size_t((adts[i + 3] & 3) << 11 | adts[i + 4] << 3 | adts[i + 5] >> 5);
        if (length < header || i + length > adts.size()) break;
        frames.emplace_back(adts.begin() + std::ptrdiff_t(i + header), adts.begin() + std::ptrdiff_t(i + length));
        i += length;
    }
    return frames;
}

Bytes ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when `part` appears as a contiguous run inside `whole`.
bool ContiguousRun(const std::vector<Bytes>& part, const std::vector<Bytes>& whole)
{
    if (part.empty() || part.size() > whole.size()) return false;
    for (size_t at = 0; at + part.size() <= whole.size(); ++at)
        if (std::equal(part.begin(), part.end(), whole.begin() + std::ptrdiff_t(at))) return true;
    return false;
}

// The loudest frequency between 900 and 1100 Hz, in 1 Hz steps (Goertzel).
double PeakFrequency(const std::vector<int16_t>& mono, int rate)
{
    double bestHz = 0, bestPower = -1;
    for (int hz = 900; hz <= 1100; ++hz) {
        const double w = 2.0 * std::numbers::pi * hz / rate;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0, s2 = 0;
        for (int16_t x : mono) {
            const double s0 = x + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
        if (power > bestPower) {
            bestPower = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

// The host's video surface stand-in: a bottom-up RGB picture written as PNG (top row first).
bool WritePng(const std::string& path, const Bytes& rgb, int width, int height)
{
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, uint32_t(width), uint32_t(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = height - 1; y >= 0; --y)
        png_write_row(png, const_cast<png_bytep>(rgb.data() + size_t(y) * size_t(width) * 3));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    fclose(file);
    return true;
}

void WriteWav(const std::filesystem::path& path, const std::vector<int16_t>& interleaved, int channels, int rate)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = uint32_t(interleaved.size() * 2);
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(rate));
    u32(uint32_t(rate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), std::streamsize(bytes));
}

// The host's audio sink stand-in: PCM blocks collected in memory.
struct PcmSink {
    static int32_t Proc(void* user, STRU_CALLBACK_FRAME* frame)
    {
        auto* self = static_cast<PcmSink*>(user);
        std::lock_guard<std::mutex> lock(self->mutex);
        const auto* samples = reinterpret_cast<const int16_t*>(frame->pData);
        if (frame->pData && frame->uLength >= 4) self->pcm.insert(self->pcm.end(), samples, samples + frame->uLength / 2);
        return 1;
    }
    size_t Samples()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pcm.size();
    }
    std::mutex mutex;
    std::vector<int16_t> pcm;
};

class RtmpPullLive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A receiver says when it plays the stream, at its first connection
        // or a later one; the log outlives the test's frame, since a
        // receiver's thread may still be writing.
        SetEngineLogSink([log = playing](const std::string& line) {
            const bool first = line.find("ConnectStream url:") != std::string::npos && line.find(" OK ") != std::string::npos;
            if (first || line.find("reconnect ok url:") != std::string::npos)
                log->add("playing");
        });
        CAvSyncTable::AvSyncTable().Clear();
        ASSERT_TRUE(server.start()) << server.error();
        scratch = server.folder();
    }
    void TearDown() override
    {
        publisher.stop();
        server.stop();
        SetEngineLogSink({});
    }
    bool WaitForPublisherEnd(std::chrono::seconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (publisher.running()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::shared_ptr<test_support::EventLog> playing = std::make_shared<test_support::EventLog>();
    peers::NginxRtmpServer server;
    peers::DebianProgram publisher;
    std::filesystem::path scratch;
};

TEST_F(RtmpPullLive, RingsHoldWhatFfmpegCopiesAndTheToneComesThrough)
{
    const std::string url = server.url("mic");
    // Receiver A feeds the comparison; receiver B plays its audio through the
    // output device and the wave player into the host's PCM sink.
    Crtmp_Manager managerA, managerB;
    ASSERT_EQ(managerA.SetUrl(url, 0), 1);
    ASSERT_EQ(managerB.SetUrl(url, 1), 1);
    ASSERT_EQ(managerA.Start_PullStream(), 1);
    ASSERT_EQ(managerB.Start_PullStream(), 1);

    CAACCodec aac;
    aac.SetFormatInfo(64, 44100, 1, 16);
    ASSERT_EQ(aac.Open(CCodec::MODE_DECODER), 1);
    CRecvChannel channel;
    channel.SetRtmpManager(&managerB);
    channel.SetMicIndex(1);
    channel.SetChannelID(501);
    CAudioOutputDevice device;
    device.SetFormat(2, 44100, 16);
    device.SetCodec(&aac);
    device.SetRecvChannel(&channel);
    device.SetChannelID(501);
    channel.SetOutputDevice(&device);
    PcmSink sink;
    device.SetFrameCallback(&PcmSink::Proc, &sink);
    ASSERT_EQ(device.OpenDevice(), 1);
    CWavePlay player;
    player.SetFormat(2, 44100, 16);
    player.AddRecvChannel(&channel);
    ASSERT_EQ(player.OpenDevice(), 1);

    // Both receivers wait on the stream before it starts, so they see all of it.
    ASSERT_TRUE(playing->waitForCount("playing", 2, std::chrono::seconds(10)));
    const std::string log = (scratch / "publisher.log").string();
    ASSERT_TRUE(publisher.start(PublisherArgs(url, 4), log, peers::DebianProgram::Rights::Caller));
    ASSERT_TRUE(WaitForPublisherEnd(std::chrono::seconds(30))) << publisher.output();

    std::vector<Bytes> video, audio;
    std::vector<uint32_t> videoTimes;
    Bytes buffer(1 << 20);
    STRU_RTMP_FRAME frame;
    frame.buf = buffer.data();
    frame.capacity = uint32_t(buffer.size());
    const auto recv = managerA.GetReceiver();
    auto drain = [&] {
        bool any = false;
        while (recv->GetVideoData(frame) == 0) {
            video.emplace_back(buffer.begin(), buffer.begin() + frame.length);
            videoTimes.push_back(frame.timestamp);
            any = true;
        }
        while (recv->GetAudioData(frame) == 0) {
            audio.emplace_back(buffer.begin(), buffer.begin() + frame.length);
            any = true;
        }
        return any;
    };
    // Frames stop coming once the stream is over.
    for (int quiet = 0; quiet < 10;) {
        quiet = drain() ? 0 : quiet + 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The tone plays out in real time: wait until a second of it reached the sink.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (sink.Samples() < 3 * 44100 * 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    player.CloseDevice();
    device.CloseDevice();
    managerA.Stop_PullStream();
    managerB.Stop_PullStream();

    ASSERT_TRUE(server.waitForRecording("mic", std::chrono::seconds(10)));
    const auto recording = server.recordingPath("mic").string();
    const auto refVideo = (scratch / "ref.h264").string();
    const auto refAudio = (scratch / "ref.aac").string();
    ASSERT_EQ(peers::runTool({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", recording, "-map", "0:v", "-c", "copy",
                               "-f", "h264", refVideo }).exitCode, 0);
    ASSERT_EQ(peers::runTool({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", recording, "-map", "0:a", "-c", "copy",
                               "-f", "adts", refAudio }).exitCode, 0);

    // Video: every ring frame is Annex B with 4-byte start codes; ffmpeg's
    // Annex B may use 3-byte codes inside an access unit, so NAL units are compared.
    ASSERT_GE(video.size(), 40u);
    std::vector<Bytes> ours;
    for (const Bytes& au : video) {
        ASSERT_GE(au.size(), 5u);
        EXPECT_EQ(Bytes(au.begin(), au.begin() + 4), Bytes({ 0, 0, 0, 1 }));
        for (Bytes& nal : NalUnits(au)) ours.push_back(std::move(nal));
    }
    // ffmpeg puts the sequence header's parameter sets in front of each key
    // frame, as the receiver does: the NAL units match one for one.
    const std::vector<Bytes> reference = NalUnits(ReadFile(refVideo));
    EXPECT_EQ(ours.size(), reference.size());
    EXPECT_TRUE(ContiguousRun(ours, reference));

    // A viewer that starts with these units decodes every picture; the last
    // one goes to the host's surface stand-in and out as a PNG.
    CX264CodecNew decoder;
    ASSERT_EQ(decoder.Open(CCodec::MODE_DECODER), 1);
    decoder.SetFrameSize(320, 240, 24);
    Bytes picture(320 * 240 * 3);
    size_t pictures = 0;
    for (const Bytes& au : video) {
        int32_t outLen = 0;
        if (decoder.DeCodec(au.data(), int32_t(au.size()), picture.data(), int32_t(picture.size()), outLen, 1) && outLen > 0)
            ++pictures;
    }
    EXPECT_EQ(pictures, video.size());
    const auto png = (scratch / "last-picture.png").string();
    ASSERT_TRUE(WritePng(png, picture, 320, 240));
    const auto probePng = peers::runTool({ "ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height",
                                           "-of", "default=nw=1", png });
    EXPECT_NE(probePng.output.find("codec_name=png"), std::string::npos) << probePng.output;
    EXPECT_NE(probePng.output.find("width=320"), std::string::npos);
    for (size_t i = 1; i < videoTimes.size(); ++i) EXPECT_GE(videoTimes[i], videoTimes[i - 1]);

    const auto refAac = AdtsPayloads(ReadFile(refAudio));
    ASSERT_GE(audio.size(), 100u);
    EXPECT_EQ(audio.size(), refAac.size());
    EXPECT_TRUE(ContiguousRun(audio, refAac));

    // The played tone, written as the sink's WAV: its peak is 1 kHz.
    std::vector<int16_t> pcm;
    {
        std::lock_guard<std::mutex> lock(sink.mutex);
        pcm = sink.pcm;
    }
    ASSERT_GE(pcm.size(), size_t(44100 * 2));
    WriteWav(scratch / "pulled-tone.wav", pcm, 2, 44100);
    std::vector<int16_t> left;
    for (size_t i = 0; i < pcm.size(); i += 2) left.push_back(pcm[i]);
    const std::vector<int16_t> middle(left.begin() + std::ptrdiff_t(left.size() / 4),
                                      left.begin() + std::ptrdiff_t(left.size() / 4 + 44100));
    EXPECT_NEAR(PeakFrequency(middle, 44100), 1000.0, 5.0);
    // An outside reader agrees: ffprobe sees a 44.1 kHz stereo WAV.
    const auto probe = peers::runTool({ "ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels",
                                        "-of", "default=nw=1", (scratch / "pulled-tone.wav").string() });
    EXPECT_NE(probe.output.find("sample_rate=44100"), std::string::npos) << probe.output;
    EXPECT_NE(probe.output.find("channels=2"), std::string::npos);
}

TEST_F(RtmpPullLive, StoppingWhileAReaderReadsIsClean)
{
    const std::string url = server.url("busy");
    ASSERT_TRUE(publisher.start(PublisherArgs(url, 30), (scratch / "busy.log").string(), peers::DebianProgram::Rights::Caller));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Crtmp_Manager manager;
        ASSERT_EQ(manager.SetUrl(url, round), 1);
        ASSERT_EQ(manager.Start_PullStream(), 1);
        std::atomic<bool> reading { true };
        std::atomic<int> frames { 0 };
        std::thread reader([&] {
            Bytes buffer(1 << 20);
            STRU_RTMP_FRAME frame;
            frame.buf = buffer.data();
            frame.capacity = uint32_t(buffer.size());
            while (reading) {
                // Held for the read, as a receive channel holds it.
                const auto recv = manager.GetReceiver();
                if (recv && (recv->GetVideoData(frame) == 0 || recv->GetAudioData(frame) == 0)) ++frames;
                else std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (frames.load() < 20 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(frames.load(), 20);
        const auto t0 = std::chrono::steady_clock::now();
        manager.Stop_PullStream(); // while the reader still reads
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        reading = false;
        reader.join();
    }
}

// librtmp's TLS checks no certificate: an rtmps stream is not taken to pull.
TEST(RtmpPull, AnRtmpsUrlIsRefused)
{
    Crtmp_Manager manager;
    for (const char* url : {"rtmps://127.0.0.1:1/live/key", "RTMPS://live.example.com/live/key"})
        EXPECT_EQ(manager.SetUrl(url, 0), 0) << url;
    EXPECT_EQ(manager.SetUrl("rtmp://127.0.0.1:1/live/key", 0), 1);
}

TEST_F(RtmpPullLive, NoServerMeansRetriesUntilStopped)
{
    Crtmp_Manager manager;
    ASSERT_EQ(manager.SetUrl("rtmp://127.0.0.1:" + std::to_string(peers::freeLoopbackPort()) + "/live/none", 0), 1);
    ASSERT_EQ(manager.Start_PullStream(), 1);
    const auto recv = manager.GetReceiver();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    // 50, 100, 200 ms waits: a few attempts, not a busy loop.
    EXPECT_LE(recv->GetReconnects(), 1u);
    const auto t0 = std::chrono::steady_clock::now();
    manager.Stop_PullStream();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    EXPECT_TRUE(recv->IsFinished());
}

} // namespace
