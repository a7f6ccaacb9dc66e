// The RTMP publisher's contract: its connect answers, the sequence header that
// waits for SPS and PPS, ADTS frames cut into raw AAC tags; read back from a
// real nginx-rtmp by ffprobe.
#include "MediaTestSupport.h"

#include "peers/NginxRtmpServer.h"
#include "platform/media/AacEncoder.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/LiveConfiguration.h"
#include "platform/media/RtmpPublisher.h"
#include "platform/media/SyntheticAudioSource.h"
#include "platform/media/SyntheticVideoSource.h"
#include "support/LogCapture.h"

#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

using namespace media_test;
using platform::RtmpPublisher;

namespace {

// The rows go from the URL inwards: the first two lack a host, so the answer comes from the URL
// alone, while the third is well formed and gets as far as the network.
TEST(RtmpPublisher, ConnectAnswers)
{
    // A port that was free: nothing listens, so the TCP connect fails.
    const uint16_t closed = peers::freeLoopbackPort();
    struct Row {
        std::string url;
        int answer;
        const char* why;
    };
    const Row rows[] = {
        {"", RtmpPublisher::kBadUrl, "no URL"},
        {"rtmp://", RtmpPublisher::kBadUrl, "no host"},
        {"rtmp://127.0.0.1:" + std::to_string(closed) + "/live/k", RtmpPublisher::kConnectFailed, "nobody listens"},
    };
    for (const Row& row : rows) {
        // A fresh publisher for each row keeps one failed connect from colouring the next answer.
        RtmpPublisher publisher(row.url);
        EXPECT_EQ(publisher.connect(), row.answer) << row.why;
        EXPECT_FALSE(publisher.connected()) << row.why;
    }
}

TEST(RtmpPublisher, ConnectToAnApplicationNginxDoesNotServeIsRefused)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    RtmpPublisher publisher("rtmp://127.0.0.1:" + std::to_string(server.port()) + "/nowhere/k");
    const int answer = publisher.connect();
    // The server is up, so it is the application name that fails; the test takes a refusal at
    // either the connect or the stream stage.
    EXPECT_TRUE(answer == RtmpPublisher::kStreamFailed || answer == RtmpPublisher::kConnectFailed) << answer;
    EXPECT_FALSE(publisher.connected());
}

// librtmp's TLS takes any certificate: an rtmps push is refused before a
// byte leaves, whether the server's certificate is one nobody trusts or not,
// and the log says why. Nothing reaches nginx's TLS front.
TEST(RtmpPublisher, AnRtmpsPushIsRefusedUnsentAndTheLogSaysWhy)
{
    const auto folder = std::filesystem::temp_directory_path() / ("push-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    peers::NginxRtmpServer::Options served;
    // This fills in the two paths in the options, so it must run before the server is built from
    // them.
    ASSERT_TRUE(peers::NginxRtmpServer::makeSelfSignedCertificate(folder, served.tlsCertificate, served.tlsKey));
    {
        // The inner scope ends the server before the folder holding its certificate and key is
        // removed.
        peers::NginxRtmpServer server(served);
        ASSERT_TRUE(server.start()) << server.error();
        // What nginx logged of its start's own probes of its ports.
        const size_t started = server.errorLog().size();
        // The upper-case scheme checks that the rtmps test ignores case; a case-sensitive match
        // would let that URL past the refusal.
        for (const std::string& url : {server.tlsUrl("key"), server.tlsUrl("key", "127.0.0.1"),
                                       "RTMPS://localhost:" + std::to_string(server.tlsPort()) + "/live/key"}) {
            // One capture for each URL, so a line logged for an earlier one cannot satisfy the
            // checks.
            test_support::LogCapture log;
            RtmpPublisher publisher(url);
            EXPECT_EQ(publisher.connect(), RtmpPublisher::kUnverifiable) << url;
            EXPECT_FALSE(publisher.connected()) << url;
            EXPECT_TRUE(log.contains("rtmps cannot be verified")) << log.text();
            EXPECT_FALSE(log.contains("/live/key")) << "the stream key is masked";
        }
        // Only the log written after the start is searched, since the server's own probes may have
        // left connection lines before it.
        const std::string since = server.errorLog().substr(started);
        EXPECT_EQ(since.find("connected"), std::string::npos) << since;
        EXPECT_FALSE(std::filesystem::exists(server.recordingPath("key")));
    }
    std::filesystem::remove_all(folder);
}

TEST(RtmpPublisher, FramesBeforeConnectOrBeforeParameterSetsAreNotSent)
{
    RtmpPublisher idle("rtmp://127.0.0.1:1/live/k");
    // A four-byte start code, then NAL header 0x41: its low five bits are 1, a non-IDR slice, so
    // it brings no parameter sets.
    const uint8_t slice[] = {0, 0, 0, 1, 0x41, 0x9a, 0x00};
    EXPECT_EQ(idle.sendH264(slice, sizeof slice), -1);

    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    RtmpPublisher publisher(server.url("early"));
    ASSERT_EQ(publisher.connect(), RtmpPublisher::kOk);
    EXPECT_TRUE(publisher.connected());
    // Being connected and having sent the sequence header are separate states; a connect alone
    // sets only the first.
    EXPECT_FALSE(publisher.configSent());
    // A P slice with no SPS/PPS seen yet: refused, nothing goes out.
    EXPECT_EQ(publisher.sendH264(slice, sizeof slice, 0), -1);
    EXPECT_EQ(publisher.framesSent(), 0u);
}

TEST(RtmpPublisher, AdtsAndAnnexBReachTheRecordingAsAacAndH264)
{
    peers::NginxRtmpServer server;
    ASSERT_TRUE(server.start()) << server.error();
    RtmpPublisher publisher(server.url("contract"));
    ASSERT_EQ(publisher.connect(), RtmpPublisher::kOk);

    platform::AacEncoder aac;
    ASSERT_TRUE(aac.open(22050, 2, 64000)) << aac.error();
    // Raw AAC tags carry no ADTS header, so the rate and channels must reach the reader in this
    // config before the first frame.
    ASSERT_EQ(publisher.sendAudioSpecificConfig(2, 22050, 2), 0);
    // Packed bits: object type 2 is 00010, rate index 7 (22050 Hz) is 0111, two channels are 0010,
    // then three zeros; 00010011 10010000 is 0x13 0x90.
    EXPECT_EQ(platform::AacEncoder::makeAudioSpecificConfig(2, 22050, 2), (std::vector<uint8_t>{0x13, 0x90}));

    platform::H264Encoder h264;
    platform::H264Encoder::Settings settings;
    settings.width = 160;
    settings.height = 96;
    settings.keyFrameInterval = 8;
    ASSERT_TRUE(h264.open(settings)) << h264.error();

    platform::SyntheticAudioSource tone(22050, 2);
    platform::VideoFrame picture;
    picture.allocate(160, 96);
    for (int i = 0; i < 24; ++i) {
        // Audio: about 1.5 buffers per picture, handed over as ADTS frames.
        platform::AudioBuffer pcm;
        // Starting at i * 1378 keeps the tone continuous across pictures. At 22050 Hz, 1378
        // samples last about 62.5 ms, which the encoder's i * 62 follows in whole milliseconds.
        tone.render(pcm, uint64_t(i) * 1378, 1378);
        std::vector<platform::AacEncoder::Frame> frames;
        ASSERT_TRUE(aac.encode(pcm.samples.data(), pcm.frames(), uint64_t(i) * 62, frames));
        // All frames of one round go into a single buffer, so sendAac has to find each frame's end
        // from its header.
        std::vector<uint8_t> adts;
        for (const auto& f : frames) {
            auto header = platform::AacEncoder::adtsHeader(f.data.size(), 22050, 2);
            adts.insert(adts.end(), header.begin(), header.end());
            adts.insert(adts.end(), f.data.begin(), f.data.end());
        }
        // An AAC frame takes 1024 samples, so a round may complete none and leave nothing to send.
        if (!adts.empty()) {
            EXPECT_EQ(publisher.sendAac(adts.data(), adts.size()), 0);
        }

        platform::SyntheticVideoSource::drawPattern(picture, uint64_t(i), false);
        std::vector<platform::H264Encoder::AccessUnit> units;
        ASSERT_TRUE(h264.encode(picture.i420.data(), i, units));
        for (const auto& u : units)
            EXPECT_EQ(publisher.sendH264(u.data.data(), u.data.size()), 0);
    }
    // Disconnecting ends the stream, so the recording can be complete before it is waited for and
    // probed.
    publisher.disconnect();
    ASSERT_TRUE(server.waitForRecording("contract", std::chrono::seconds(10)));
    const auto probe = probeStreams(server.recordingPath("contract").string());
    ASSERT_TRUE(probe.is_object());
    int seen = 0;
    for (const auto& s : probe["streams"]) {
        if (s["codec_type"] == "video") {
            EXPECT_EQ(s["codec_name"], "h264");
            EXPECT_EQ(s["width"], 160);
            ++seen;
        } else if (s["codec_type"] == "audio") {
            EXPECT_EQ(s["codec_name"], "aac");
            EXPECT_EQ(s["sample_rate"], "22050");
            ++seen;
        }
    }
    // A track that is missing, or of another kind, leaves the count short of 2.
    EXPECT_EQ(seen, 2);
    const auto keys = videoKeyFlags(server.recordingPath("contract").string());
    // One flag for each video packet: all 24 pictures must arrive though the encoder is never
    // flushed, so it may hold none back.
    EXPECT_EQ(keys.size(), 24u);
}

TEST(StreamUrl, KeysAreMaskedInLogs)
{
    struct Row {
        const char* url;
        const char* logged;
    };
    // The key and the whole query are masked separately, so two parameters still give one mask;
    // with no key after the application, or no path, the URL stays as it is.
    const Row rows[] = {
        {"rtmp://push.example.com/live/secretkey", "rtmp://push.example.com/live/***"},
        {"rtmp://h:1935/live/key?token=abc&t=1", "rtmp://h:1935/live/***?***"},
        {"rtmp://h/live/", "rtmp://h/live/"},
        {"rtmp://h", "rtmp://h"},
        {"", ""},
    };
    for (const Row& row : rows)
        EXPECT_EQ(platform::redactStreamUrl(row.url), row.logged) << row.url;
}

} // namespace
