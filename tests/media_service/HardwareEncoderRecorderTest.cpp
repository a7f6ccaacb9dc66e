// The hardware-encoder stand-in's two roads read back by ffprobe, and the
// recorder's chunking of 512-byte buffers.
#include "MediaTestSupport.h"

#include "media_service/H264HwEncoderImpl.h"
#include "media_service/Record.h"
#include "peers/MediaTools.h"
#include "platform/MainLoop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

using namespace media_test;

namespace {

// Only the getAllData bytes reach the stream, in callback order, so the file ffprobe reads must
// get its parameter sets from those bytes too. The encoder is given a plain pointer to this
// object, so the tests declare it before the encoder and it outlives it.
class AnnexBFile : public H264HwEncoderImplDelegate {
public:
    void getAllData(const std::vector<uint8_t>& data, bool isKeyFrame) override
    {
        stream.insert(stream.end(), data.begin(), data.end());
        keyFrames += isKeyFrame ? 1 : 0;
    }
    void gotSpsPps(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps) override
    {
        // Holds the result of the latest call: one empty set is enough to turn it false again.
        spsSeen = !sps.empty() && !pps.empty();
    }
    std::string write(const std::filesystem::path& path) const
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        return path.string();
    }
    std::vector<uint8_t> stream;
    int keyFrames = 0;
    bool spsSeen = false;
};

class HardwareEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps test programs running at the same time out of each
        // other's folder.
        m_folder = std::filesystem::temp_directory_path() / ("velmora-h264-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_yuv = (m_folder / "source.yuv").string();
        // ffmpeg's own test picture as raw I420: the input the phone's camera would give.
        const auto made = peers::runTool({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=176x144:rate=15",
                                          "-frames:v", "30", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", m_yuv});
        ASSERT_EQ(made.exitCode, 0);
        // An I420 picture is a full luma plane plus two quarter-size chroma planes: 176 * 144 * 3
        // / 2 = 38016 bytes, so 30 pictures make 1140480. A short source file fails here and not
        // later as a wrong frame count.
        ASSERT_EQ(std::filesystem::file_size(m_yuv), 30u * 176 * 144 * 3 / 2);
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }
    // Gives a JSON null when ffprobe fails or lists no stream, so callers assert is_object()
    // before they look up a key.
    nlohmann::json probeVideo(const std::string& path)
    {
        const auto probe = probeStreams(path);
        if (!probe.is_object() || probe["streams"].empty())
            return nullptr;
        return probe["streams"][0];
    }

    std::filesystem::path m_folder;
    std::string m_yuv;
};

TEST_F(HardwareEncoderTest, InitEncodeGivesConstrainedBaseline)
{
    AnnexBFile out;
    H264HwEncoderImpl encoder;
    encoder.setDelegate(&out);
    encoder.initWithConfiguration();
    encoder.initEncode(176, 144);
    std::ifstream in(m_yuv, std::ios::binary);
    std::vector<uint8_t> frame(176 * 144 * 3 / 2);
    // A read that cannot fill the whole frame makes the stream false, so only complete pictures
    // are encoded and the loop ends after the 30th.
    while (in.read(reinterpret_cast<char*>(frame.data()), std::streamsize(frame.size())))
        encoder.encodeWithImageBuffer(frame);
    encoder.End();
    EXPECT_EQ(encoder.frameCount(), 30);
    EXPECT_TRUE(out.spsSeen);
    const auto video = probeVideo(out.write(m_folder / "baseline.h264"));
    ASSERT_TRUE(video.is_object());
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "Constrained Baseline");
    EXPECT_EQ(video["width"], 176);
}

TEST_F(HardwareEncoderTest, StartEncodesTheFileInHighProfile)
{
    AnnexBFile out;
    H264HwEncoderImpl encoder;
    encoder.setDelegate(&out);
    encoder.initWithConfiguration();
    encoder.yuvFile = m_yuv;
    // start() reads yuvFile by itself, and the checks follow straight after it with no wait, so
    // all 30 pictures must be encoded by the time it returns.
    encoder.start(176, 144);
    EXPECT_EQ(encoder.frameCount(), 30);
    EXPECT_TRUE(encoder.error().empty());
    const auto video = probeVideo(out.write(m_folder / "high.h264"));
    ASSERT_TRUE(video.is_object());
    EXPECT_EQ(video["profile"], "High");
    EXPECT_EQ(video["height"], 144);
    const auto keys = videoKeyFlags((m_folder / "high.h264").string());
    // One flag per frame that ffprobe found in the written file: a count that does not depend on
    // the encoder's own frameCount().
    EXPECT_EQ(keys.size(), 30u);
}

// Two encoders get the same 60 pictures, the 30 noise frames twice. Both run the first pass at
// 2000000; only b is lowered to 40000 before the second, so a difference in size can come from
// nothing but the rate change.
TEST_F(HardwareEncoderTest, ALowerBitRateMidSessionShrinksTheFramesThatFollow)
{
    // Bytes of each encoded picture, in order.
    struct FrameSizes : H264HwEncoderImplDelegate {
        std::vector<size_t> sizes;
        void getAllData(const std::vector<uint8_t>& data, bool) override { sizes.push_back(data.size()); }
        void gotSpsPps(const std::vector<uint8_t>&, const std::vector<uint8_t>&) override {}
    };
    // Noise: pictures that need every bit the rate allows.
    std::vector<std::vector<uint8_t>> frames(30, std::vector<uint8_t>(176 * 144 * 3 / 2));
    // The fixed seed gives the same noise on every run, and both encoders read the same frames
    // vector.
    std::mt19937 noise(7);
    for (auto& frame : frames)
        for (auto& byte : frame)
            byte = uint8_t(noise());
    auto encode = [&](H264HwEncoderImpl& encoder) {
        for (const auto& frame : frames)
            encoder.encodeWithImageBuffer(frame);
    };
    // Sums the half-open range from..to and stops at the end of the list, so a range that is too
    // long adds nothing.
    auto bytes = [](const std::vector<size_t>& sizes, size_t from, size_t to) {
        size_t sum = 0;
        for (size_t i = from; i < to && i < sizes.size(); ++i)
            sum += sizes[i];
        return sum;
    };

    FrameSizes steady, lowered;
    H264HwEncoderImpl a, b;
    for (auto [encoder, out] : {std::pair{&a, &steady}, std::pair{&b, &lowered}}) {
        encoder->setDelegate(out);
        encoder->initWithConfiguration();
        encoder->setBitrate(2'000'000);  // before the session: the session starts at it
        encoder->initEncode(176, 144);
        EXPECT_EQ(encoder->bitrate(), 2'000'000);
        encode(*encoder);
    }
    // The same value again changes nothing; a value the session cannot take
    // leaves the session's own rate.
    b.setBitrate(2'000'000);
    b.setBitrate(-5);
    EXPECT_EQ(b.bitrate(), 2'000'000);
    b.setBitrate(40'000);
    EXPECT_EQ(b.bitrate(), 40'000);
    encode(a);
    encode(b);
    a.End();
    b.End();
    // Besides proving that both passes came out, this ends the test before n - 20 or m - 20 could
    // wrap around as unsigned values.
    ASSERT_GE(steady.sizes.size(), 60u);
    ASSERT_GE(lowered.sizes.size(), 60u);
    // The same pictures in the same order: the first halves agree, and the
    // second half of the lowered session is far smaller (its last 20
    // outputs, once the rate control has settled).
    const size_t n = steady.sizes.size(), m = lowered.sizes.size();
    // Equal totals need an encoder that repeats itself exactly, and the new rate must not touch
    // the first 30 outputs.
    EXPECT_EQ(bytes(steady.sizes, 0, 30), bytes(lowered.sizes, 0, 30));
    // The factor 2 asks for less than half the size: if the steady tail held 100000 bytes, the
    // lowered one would have to stay under 50000.
    EXPECT_LT(bytes(lowered.sizes, m - 20, m) * 2, bytes(steady.sizes, n - 20, n));
}

// Each half leaves out one precondition of start(). The first encoder has a readable file but no
// initWithConfiguration(); the second is configured but its file does not exist. The error text
// tells the two apart.
TEST_F(HardwareEncoderTest, StartBeforeConfigurationOnlySetsTheError)
{
    AnnexBFile out;
    H264HwEncoderImpl encoder;
    encoder.setDelegate(&out);
    encoder.yuvFile = m_yuv;
    encoder.start(176, 144);
    EXPECT_EQ(encoder.error(), "H264: Not initialized");
    EXPECT_EQ(encoder.frameCount(), 0);
    EXPECT_TRUE(out.stream.empty());

    H264HwEncoderImpl missing;
    missing.initWithConfiguration();
    missing.yuvFile = (m_folder / "absent.yuv").string();
    missing.start(176, 144);
    EXPECT_EQ(missing.error(), "H264: Unable to open the file");
}

// Sizes are added on the microphone's thread and read on the test's thread, so both sides go
// through the lock.
class Chunks : public audio_record_delegate {
public:
    void onAudio(const uint8_t*, int64_t size) override
    {
        {
            // The inner scope frees the lock before the wake, so the woken main loop does not find
            // it still held when its condition calls taken().
            std::lock_guard<std::mutex> guard(lock);
            sizes.push_back(size);
        }
        // Chunks come on the microphone's thread; the main loop that waits
        // for them sleeps until told.
        platform::MainLoop::main().wake();
    }
    // Returns a copy, so the caller can compare or loop over it without holding the lock while
    // more chunks arrive.
    std::vector<int64_t> taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return sizes;
    }
    std::mutex lock;
    std::vector<int64_t> sizes;
};

// A chunk is due once more than 8000 bytes are stored: 15 * 512 = 7680 is too few, and the 16th
// buffer makes 8192. All 8192 bytes go out, not 8000 with a remainder, and the stored length
// returns to 0.
TEST(Recorder, FirstChunkComesAfterSixteenBuffersOf512Bytes)
{
    Chunks chunks;
    Record record;
    record.setDelegate(&chunks);
    const std::vector<uint8_t> buffer(512, 0x11);
    for (int i = 0; i < 15; ++i)
        record.processAudioBuffer(buffer.data(), buffer.size());
    EXPECT_TRUE(chunks.taken().empty());  // 7680 bytes: not past 8000 yet
    EXPECT_EQ(record.audioDataLength(), 7680);
    record.processAudioBuffer(buffer.data(), buffer.size());
    // Read without waiting: the delegate is called from inside processAudioBuffer, on the caller's
    // thread.
    EXPECT_EQ(chunks.taken(), std::vector<int64_t>{8192});
    EXPECT_EQ(record.audioDataLength(), 0);
    // Index 8191 is the last byte of the chunk. Resetting the length does not wipe the buffer, so
    // the data can still be read after delivery.
    EXPECT_EQ(record.getBytes()[8191], 0x11);
}

TEST(Recorder, TheSyntheticMicrophoneDeliversChunksOf8192Bytes)
{
    Chunks chunks;
    Record record;
    record.setDelegate(&chunks);
    ASSERT_TRUE(record.start());
    // Two chunks show that recording goes on after the first delivery and its reset.
    ASSERT_TRUE(waitFor([&] { return chunks.taken().size() >= 2; }, std::chrono::seconds(30)));
    record.stop();
    for (int64_t size : chunks.taken())
        EXPECT_EQ(size, 8192);
}

} // namespace
