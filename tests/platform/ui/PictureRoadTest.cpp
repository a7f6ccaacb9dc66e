// One picture address on its way to the screen: fetched once and decoded
// once however many views of whatever size ask for it, and a picture at the
// pixel cap held within its bounds of memory and CPU on each road it comes
// by (the network, the disk).
#include "FreshImageCache.h"
#include "KitFixture.h"
#include "peers/HttpPeer.h"
#include "platform/ImageCache.h"
#include "platform/ImageDecoder.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"
#include "support/ChildCase.h"
#include "support/CostBounds.h"
#include "support/BoundedChild.h"
#include "support/PngChunks.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/resource.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const auto& kHome = test_support::TempAppHome::install("velmora-picture-road");

using Bytes = std::vector<uint8_t>;

// A 16-bit RGBA PNG of side x side: a gradient row, then rows that repeat it
// (the Up filter over zeros), so that 400 MB of samples come in a small file.
// Made row by row: the test never holds the samples whole.
std::string sixteenBitPng(uint32_t side)
{
    Bytes out = png_chunks::pngStart(side, side, 16, 6);

    z_stream zs{};
    deflateInit(&zs, 1);
    Bytes first(1 + size_t(side) * 8), repeat(1 + size_t(side) * 8, 0);
    first[0] = 0;
    for (uint32_t x = 0; x < side; ++x) {
        const uint16_t v = uint16_t(uint64_t(x) * 65535 / side);
        const uint16_t samples[4] = {v, uint16_t(65535 - v), 0x8080, 0xffff};
        for (int c = 0; c < 4; ++c) {
            first[1 + size_t(x) * 8 + size_t(c) * 2] = uint8_t(samples[c] >> 8);
            first[2 + size_t(x) * 8 + size_t(c) * 2] = uint8_t(samples[c]);
        }
    }
    repeat[0] = 2;
    Bytes compressed;
    Bytes buffer(1 << 16);
    auto feed = [&](Bytes& row, int flush) {
        zs.next_in = row.data();
        zs.avail_in = uInt(row.size());
        do {
            zs.next_out = buffer.data();
            zs.avail_out = uInt(buffer.size());
            deflate(&zs, flush);
            compressed.insert(compressed.end(), buffer.data(), buffer.data() + (buffer.size() - zs.avail_out));
        } while (zs.avail_out == 0);
    };
    feed(first, Z_NO_FLUSH);
    for (uint32_t y = 1; y < side; ++y)
        feed(repeat, y + 1 == side ? Z_FINISH : Z_NO_FLUSH);
    deflateEnd(&zs);
    png_chunks::pngChunk(out, "IDAT", compressed);
    png_chunks::pngChunk(out, "IEND", {});
    return {out.begin(), out.end()};
}

std::string smallPng()
{
    platform::Image image(8, 6);
    image.fill(platform::Color{0.2, 0.6, 0.9, 1});
    const auto bytes = image.encodePng();
    return {bytes.begin(), bytes.end()};
}

struct Usage {
    double cpuSeconds = 0;
    long peakMiB = 0;
};

Usage usageNow()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {test_support::cpuSecondsOf(usage), usage.ru_maxrss / 1024};
}

constexpr uint32_t kCapSide = 7071;  // 49,999,041 pixels: just under the cap

class PictureRoadTest : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit_test::emptyImageCache();
    }
    void TearDown() override
    {
        kit_test::emptyImageCache();
        KitTest::TearDown();
    }

    using Result = kit_test::LoadResult;
    static WebImage::Completion into(Result& result) { return kit_test::into(result); }
    bool wait(const Result& result) { return loop().runUntil([&] { return result.done; }, std::chrono::seconds(60)); }

    // The cost of one road, measured in a process of its own (the case runs
    // alone in a fresh child): its peak resident memory grows with every
    // copy of the picture ever held, and under the address sanitizer freed
    // copies stay resident a while too, so a second copy made and dropped
    // still shows. The work is counted too: the file is decoded once. The
    // CPU bound is twice the 2 s the road is held to, for the sanitizer's
    // own cost on a loaded machine (the road takes 1.2-1.6 s under it where
    // memory is cheap; it took 10-12 s before), plus the first touch of the
    // one copy the road must hold, measured here after it: on a virtual
    // machine whose page faults are dear that alone took 3-4 s.
    void expectWithinBounds(const char* road, const Usage& before, const Usage& after, uint64_t decodings)
    {
        const double cpu = after.cpuSeconds - before.cpuSeconds;
        const long grown = after.peakMiB - before.peakMiB;
        const double oneCopy = test_support::firstTouchCpuSeconds(size_t(kCapSide) * kCapSide * 4);
        std::printf("%s: %.2f s of CPU (one copy's first touch %.2f s), %ld MB more at the peak, %llu decodings\n",
                    road, cpu, oneCopy, grown, static_cast<unsigned long long>(decodings));
        EXPECT_LT(grown, 300);
        EXPECT_LT(cpu, 4.0 + oneCopy);
        EXPECT_EQ(decodings, 1u);
    }

    peers::HttpPeer peer;
};

// The screen is 375 x 667: a picture too large to keep whole is kept at the
// screen's width.
void expectFittedToTheScreen(const ui::UIImagePtr& image)
{
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 375);
    EXPECT_EQ(image->size().height, 375);
    // Left red, right green, as the 16-bit samples said.
    const auto left = image->bitmap().pixel(2, 100), right = image->bitmap().pixel(372, 100);
    EXPECT_GT(left.g, 240);
    EXPECT_LT(left.r, 15);
    EXPECT_GT(right.r, 240);
    EXPECT_EQ(left.b, 0x80);
}

TEST_F(PictureRoadTest, DISABLED_ChildAPictureAtTheCapFromTheNetwork)
{
    ASSERT_EQ(kCapSide * uint64_t(kCapSide) <= uint64_t(platform::ImageDecoder::kMaxPixels), true);
    peer.route("GET", "/cap.png", peers::HttpPeerReply::text(sixteenBitPng(kCapSide), "image/png"));
    const uint64_t decodedBefore = platform::ImageDecoder::decodings();
    const Usage before = usageNow();
    Result loaded;
    WebImage::downloadImage(peer.url("/cap.png"), into(loaded));
    ASSERT_TRUE(wait(loaded));
    const Usage after = usageNow();
    expectFittedToTheScreen(loaded.image);
    expectWithinBounds("from the network", before, after, platform::ImageDecoder::decodings() - decodedBefore);
    EXPECT_EQ(WebImage::cachedImage(peer.url("/cap.png")), loaded.image) << "kept once decoded";
}

TEST_F(PictureRoadTest, DISABLED_ChildAPictureAtTheCapFromTheDisk)
{
    const std::string url = "http://pictures.test/cap.png";
    const std::string file = sixteenBitPng(kCapSide);
    ASSERT_TRUE(platform::ImageCache::shared().storeImage(url, Bytes(file.begin(), file.end())));
    platform::ImageCache::shared().clearMemory();
    const uint64_t decodedBefore = platform::ImageDecoder::decodings();
    const Usage before = usageNow();
    const ui::UIImagePtr image = WebImage::cachedImage(url);
    const Usage after = usageNow();
    expectFittedToTheScreen(image);
    expectWithinBounds("from the disk", before, after, platform::ImageDecoder::decodings() - decodedBefore);
}

TEST(PictureAtTheCap, EachRoadDecodesOnceWithin300MBAndItsCpuBound)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    // 16-bit samples were scaled into a second full copy and the file was
    // decoded twice on the way from the network: 396 MB and 4.1 s.
    for (const char* road : {"PictureRoadTest.DISABLED_ChildAPictureAtTheCapFromTheNetwork",
                             "PictureRoadTest.DISABLED_ChildAPictureAtTheCapFromTheDisk"}) {
        SCOPED_TRACE(road);
        EXPECT_EQ(test_support::runCaseInChild(road, {}, std::chrono::seconds(120)), 0);
    }
}

TEST_F(PictureRoadTest, OneAddressIsFetchedOnceAndDecodedOnceForEveryViewThatAsks)
{
    const std::string url = peer.url("/avatar.png");
    peer.route("GET", "/avatar.png", peers::HttpPeerReply::text(smallPng(), "image/png"));
    peer.hold("GET", "/avatar.png");
    const uint64_t decodedBefore = platform::ImageDecoder::decodings();

    // A gift line's picture, a row's avatar button, a card's large picture
    // and a prefetch all ask while the first answer is on its way.
    auto small = ui::make<ui::UIImageView>(ui::Rect(0, 0, 24, 24));
    auto large = ui::make<ui::UIImageView>(ui::Rect(0, 0, 300, 300));
    auto button = ui::make<ui::UIButton>(ui::Rect(0, 0, 40, 40));
    Result toSmall, toLarge, toButton, prefetched;
    WebImage::setImageWithURL(small, url, nullptr, into(toSmall));
    WebImage::setImageWithURL(large, url, nullptr, into(toLarge));
    WebImage::setBackgroundImageWithURL(button, url, ui::ControlStateNormal, nullptr, into(toButton));
    WebImage::downloadImage(url, into(prefetched));
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(10)));
    peer.release("GET", "/avatar.png");
    for (const Result* result : {&toSmall, &toLarge, &toButton, &prefetched})
        ASSERT_TRUE(wait(*result));

    ASSERT_TRUE(toSmall.image);
    for (const Result* result : {&toLarge, &toButton, &prefetched})
        EXPECT_EQ(result->image, toSmall.image) << "every view shows the one decoded picture";
    EXPECT_EQ(small->image(), toSmall.image);
    EXPECT_EQ(large->image(), toSmall.image);
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), toSmall.image);
    EXPECT_EQ(peer.count("/avatar.png"), 1u) << "fetched once";
    EXPECT_EQ(platform::ImageDecoder::decodings() - decodedBefore, 1u) << "decoded once";

    // Later views, and every lookup, are answered from memory.
    auto later = ui::make<ui::UIImageView>(ui::Rect(0, 0, 60, 60));
    WebImage::setImageWithURL(later, url);
    EXPECT_EQ(later->image(), toSmall.image);
    EXPECT_EQ(WebImage::imageFromMemoryCache(url), toSmall.image);
    EXPECT_EQ(WebImage::cachedImage(url), toSmall.image);
    EXPECT_EQ(peer.count("/avatar.png"), 1u);
    EXPECT_EQ(platform::ImageDecoder::decodings() - decodedBefore, 1u);

    // From the disk after the memory was emptied: decoded once more, then
    // kept.
    platform::ImageCache::shared().clearMemory();
    const ui::UIImagePtr fromDisk = WebImage::imageFromDiskCache(url);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(WebImage::cachedImage(url), fromDisk);
    EXPECT_EQ(WebImage::imageFromMemoryCache(url), fromDisk);
    EXPECT_EQ(platform::ImageDecoder::decodings() - decodedBefore, 2u);
    EXPECT_EQ(peer.count("/avatar.png"), 1u);
}

} // namespace
