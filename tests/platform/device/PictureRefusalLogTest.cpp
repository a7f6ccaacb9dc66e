// A picture refused by one of the loader's caps leaves a line saying which
// cap and the size the picture states: once however often the same picture
// is shown, and a few lines for a feed of hundreds of forged ones.
#include "platform/Image.h"
#include "platform/ImageDecoder.h"
#include "support/LogCapture.h"
#include "support/MadeJpeg.h"
#include "support/PngChunks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace picture_refusal_log_test {

using Bytes = std::vector<uint8_t>;
using platform::ImageDecoder;

// The JPEG with its frame header saying width x height, whatever its data
// holds.
Bytes statingSize(Bytes jpeg, uint16_t width, uint16_t height)
{
    for (size_t at = 2; at + 9 <= jpeg.size(); ++at) {
        if (jpeg[at] == 0xff && (jpeg[at + 1] == 0xc0 || jpeg[at + 1] == 0xc2)) {
            jpeg[at + 5] = uint8_t(height >> 8);
            jpeg[at + 6] = uint8_t(height);
            jpeg[at + 7] = uint8_t(width >> 8);
            jpeg[at + 8] = uint8_t(width);
            return jpeg;
        }
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

Bytes pngStating(uint32_t width, uint32_t height)
{
    Bytes out = png_chunks::pngStart(width, height, 8, 0);
    png_chunks::pngChunk(out, "IDAT", Bytes(16, 0));
    png_chunks::pngChunk(out, "IEND", {});
    return out;
}

// A GIF whose screen says width x height, holding `frames` frames of one
// pixel.
Bytes gifStating(uint16_t width, uint16_t height, int frames)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a', uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                 uint8_t(height >> 8), 0x80, 0, 0, 0, 0, 0, 255, 255, 255};
    for (int i = 0; i < frames; ++i) {
        out.insert(out.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0});
        out.insert(out.end(), {2, 2, 0x44, 0x01, 0});
    }
    out.push_back(0x3b);
    return out;
}

// The same picture with bytes of its own after its end, which no cap reads:
// a picture the log has not met before.
Bytes distinct(Bytes picture, uint64_t mark)
{
    for (int shift = 0; shift < 64; shift += 8)
        picture.push_back(uint8_t(mark >> shift));
    return picture;
}

uint64_t nextMark()
{
    // Pictures of their own at each run of a case: the loader remembers
    // those it refused for the whole process.
    static uint64_t mark = 0;
    return ++mark;
}

bool refused(const Bytes& picture, bool throughPng)
{
    return throughPng ? !platform::Image::decodePng(picture) : ImageDecoder::decodeFrames(picture).empty();
}

TEST(PictureRefusalLog, EachCapSaysWhichAndTheSizeThePictureStatesOnce)
{
    const Bytes small = test_support::jpeg(16, 16, {});
    const Bytes progressive = test_support::jpeg(16, 16, test_support::shortProgression());
    const struct {
        const char* name;
        Bytes picture;
        bool throughPng;
        std::string line;
    } cases[] = {
        {"JPEG saying 65500 x 65500", statingSize(small, 65500, 65500), false,
         "a picture of 65500 x 65500 pixels (%B bytes) is refused: a side past 16384 pixels"},
        {"JPEG saying 9000 x 9000", statingSize(small, 9000, 9000), false,
         "a picture of 9000 x 9000 pixels (%B bytes) is refused: past 50000000 pixels"},
        {"PNG saying 20000 x 16", pngStating(20000, 16), false,
         "a picture of 20000 x 16 pixels (%B bytes) is refused: a side past 16384 pixels"},
        {"PNG saying 8000 x 8000, read as a PNG", pngStating(8000, 8000), true,
         "a picture of 8000 x 8000 pixels (%B bytes) is refused: past 50000000 pixels"},
        {"GIF whose screen says 15000 x 14150", gifStating(15000, 14150, 1), false,
         "a picture of 15000 x 14150 pixels (%B bytes) is refused: past 50000000 pixels"},
        {"GIF of two screens of 2048 x 2048", gifStating(2048, 2048, 2), false,
         "a picture of 2048 x 2048 pixels (%B bytes) is refused: its frames past the pixels a GIF of its size "
         "may hold"},
        {"progressive JPEG saying 7000 x 7000", statingSize(progressive, 7000, 7000), false,
         "a picture of 7000 x 7000 pixels (%B bytes) is refused: decoding it would hold past 268435456 bytes"},
        {"JPEG of 570 scans", test_support::jpeg(16, 16, test_support::everyCoefficientAlone()), false,
         "a picture of 16 x 16 pixels (%B bytes) is refused: a progressive JPEG of more than 100 scans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        // One line for a run of as many distinct pictures as the cap tells
        // one of, wherever the run starts in the cap's count.
        Bytes last;
        for (uint64_t i = 0; i < ImageDecoder::kRefusalLinesEvery; ++i) {
            last = distinct(c.picture, nextMark());
            ASSERT_TRUE(refused(last, c.throughPng));
        }
        // And none for the same picture shown again and again.
        for (int shown = 0; shown < 20; ++shown)
            ASSERT_TRUE(refused(last, c.throughPng));
        std::string line = c.line;
        line.replace(line.find("%B"), 2, std::to_string(last.size()));
        EXPECT_EQ(log.count(line), 1u) << log.text().substr(0, 600);
        EXPECT_EQ(log.count("is refused"), 1u) << log.text().substr(0, 600);
    }
    // Pictures within the caps, and a cut file that no cap refused, leave no
    // line.
    test_support::LogCapture log;
    EXPECT_TRUE(ImageDecoder::decode(test_support::jpeg(640, 480, test_support::shortProgression())));
    EXPECT_TRUE(ImageDecoder::decode(gifStating(4000, 2, 1)));
    EXPECT_FALSE(platform::Image::decodePng(pngStating(16, 16))) << "its data is no zlib stream";
    EXPECT_TRUE(ImageDecoder::decodeFrames(Bytes(small.begin(), small.begin() + 40)).empty()) << "cut";
    EXPECT_EQ(log.count("is refused"), 0u) << log.text();
}

// A forged picture of 64 MiB, as large as a reply the client takes, laid in
// memory so that only its first and last MiB can be read: a reader that
// walks the rest faults. The picture's own bytes start it; `mark` ends it.
class PictureRefusalLogFencedMiddle {
public:
    static constexpr size_t kSize = size_t(64) << 20;
    static constexpr size_t kReadable = size_t(1) << 20;

    PictureRefusalLogFencedMiddle(const Bytes& picture, uint64_t mark)
    {
        void* base = ::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            // No bytes to show: the case fails on an empty picture instead of
            // writing through MAP_FAILED.
            ADD_FAILURE() << "no " << kSize << " bytes to map";
            return;
        }
        m_base = static_cast<uint8_t*>(base);
        std::memcpy(m_base, picture.data(), picture.size());
        std::memcpy(m_base + kSize - sizeof mark, &mark, sizeof mark);
        EXPECT_EQ(::mprotect(m_base + kReadable, kSize - 2 * kReadable, PROT_NONE), 0);
    }
    ~PictureRefusalLogFencedMiddle()
    {
        if (m_base)
            ::munmap(m_base, kSize);
    }
    PictureRefusalLogFencedMiddle(const PictureRefusalLogFencedMiddle&) = delete;
    PictureRefusalLogFencedMiddle& operator=(const PictureRefusalLogFencedMiddle&) = delete;
    std::span<const uint8_t> bytes() const
    {
        if (!m_base)
            return {};
        return {m_base, kSize};
    }

private:
    uint8_t* m_base = nullptr;
};

// A refused picture is known again by what a bounded read of it gives (its
// size, its start and its end), not by hashing all of it at each refusal:
// the loader never reads the middle of a picture it refuses at its header,
// and neither does its log. Before, each refusal hashed the whole 64 MiB.
TEST(PictureRefusalLog, AForgedPictureIsKnownAgainWithoutReadingItWhole)
{
    const struct {
        const char* name;
        Bytes picture;
        std::string line;
    } cases[] = {
        {"JPEG saying 65500 x 65500", statingSize(test_support::jpeg(16, 16, {}), 65500, 65500),
         "a picture of 65500 x 65500 pixels (67108864 bytes) is refused: a side past 16384 pixels"},
        {"PNG saying 20000 x 16", pngStating(20000, 16),
         "a picture of 20000 x 16 pixels (67108864 bytes) is refused: a side past 16384 pixels"},
        {"GIF whose screen says 15000 x 14150", gifStating(15000, 14150, 1),
         "a picture of 15000 x 14150 pixels (67108864 bytes) is refused: past 50000000 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::LogCapture log;
        // The forged picture is the one its cap tells next, wherever the
        // count stood.
        for (uint64_t i = 0; i < ImageDecoder::kRefusalLinesEvery && log.count("is refused") == 0; ++i)
            ASSERT_TRUE(ImageDecoder::decodeFrames(distinct(c.picture, nextMark())).empty());
        ASSERT_EQ(log.count("is refused"), 1u);
        for (uint64_t i = 1; i < ImageDecoder::kRefusalLinesEvery; ++i)
            ASSERT_TRUE(ImageDecoder::decodeFrames(distinct(c.picture, nextMark())).empty());
        const PictureRefusalLogFencedMiddle forged(c.picture, nextMark());
        for (int shown = 0; shown < 5; ++shown)
            ASSERT_TRUE(ImageDecoder::decodeFrames(forged.bytes()).empty());
        EXPECT_EQ(log.count(c.line), 1u) << log.text().substr(0, 600);
        EXPECT_EQ(log.count("is refused"), 2u) << log.text().substr(0, 600);
    }
}

TEST(PictureRefusalLog, AFeedOfFiveHundredForgedPicturesLeavesAFewLines)
{
    const Bytes forged = statingSize(test_support::jpeg(16, 16, {}), 65500, 65500);
    test_support::LogCapture log;
    for (int i = 0; i < 500; ++i)
        ASSERT_TRUE(ImageDecoder::decodeFrames(distinct(forged, nextMark())).empty());
    // 500 in lines of 64: 7 or 8 lines, as the run falls on the count.
    const size_t lines = log.count("is refused: a side past 16384 pixels");
    EXPECT_GE(lines, 7u);
    EXPECT_LE(lines, 8u);
    EXPECT_EQ(log.count("refusal "), lines) << "each line gives the count so far";
}

} // namespace picture_refusal_log_test
