// The web-image loader against a loopback HTTP peer: placeholders, pictures
// per button state, failed URLs and their retry, a later load replacing an
// earlier one, and the cache's lookups, size and clearing.
#include "FreshImageCache.h"
#include "KitFixture.h"
#include "peers/HttpPeer.h"
#include "platform/HttpInFlight.h"
#include "platform/AppHome.h"
#include "platform/ImageCache.h"
#include "platform/ui/UIButton.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/WebImage.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

const auto& kHome = test_support::TempAppHome::install("velmora-webimage");

std::string pngBody(double red, double green, double blue)
{
    platform::Image image(6, 6);
    image.fill(platform::Color{red, green, blue, 1});
    auto bytes = image.encodePng();
    return {bytes.begin(), bytes.end()};
}

class WebImageTest : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        kit_test::emptyImageCache();
        peer.route("GET", "/red.png", peers::HttpPeerReply::text(pngBody(1, 0, 0), "image/png"));
        peer.route("GET", "/green.png", peers::HttpPeerReply::text(pngBody(0, 1, 0), "image/png"));
        peer.route("GET", "/page.html", peers::HttpPeerReply::text("<html>not a picture</html>", "text/html"));
        placeholder = ui::UIImage::withBitmap(platform::Image(2, 2), "Default_Image");
    }

    // Loads through the loader and waits (bounded) for its completion.
    using Result = kit_test::LoadResult;
    static WebImage::Completion into(Result& result) { return kit_test::into(result); }
    bool wait(const Result& result) { return loop().runUntil([&] { return result.done; }, std::chrono::seconds(10)); }

    peers::HttpPeer peer;
    ui::UIImagePtr placeholder;
};

TEST_F(WebImageTest, AButtonShowsThePlaceholderThenThePictureOfItsState)
{
    auto button = ui::make<ui::UIButton>(ui::Rect(0, 0, 50, 50));
    Result normal, selected;
    WebImage::setBackgroundImageWithURL(button, peer.url("/red.png"), ui::ControlStateNormal, placeholder,
                                        into(normal));
    WebImage::setImageWithURL(button, peer.url("/green.png"), ui::ControlStateSelected, placeholder, into(selected));
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), placeholder);
    EXPECT_EQ(button->imageForState(ui::ControlStateSelected), placeholder);
    ASSERT_TRUE(wait(normal));
    ASSERT_TRUE(wait(selected));

    ASSERT_TRUE(normal.image);
    EXPECT_EQ(button->backgroundImageForState(ui::ControlStateNormal), normal.image);
    EXPECT_EQ(normal.image->bitmap().pixel(3, 3), (platform::Image::Pixel{255, 0, 0, 255}));
    ASSERT_TRUE(selected.image);
    EXPECT_EQ(button->imageForState(ui::ControlStateSelected), selected.image);
    EXPECT_EQ(selected.image->bitmap().pixel(3, 3), (platform::Image::Pixel{0, 255, 0, 255}));
    // Each picture went to its own slot only.
    EXPECT_EQ(button->imageForState(ui::ControlStateNormal), nullptr);

    // From the cache now: at once, without asking the server.
    const size_t asked = peer.count("/red.png");
    Result again;
    WebImage::setBackgroundImageWithURL(button, peer.url("/red.png"), ui::ControlStateHighlighted, placeholder,
                                        into(again));
    EXPECT_TRUE(again.done);
    EXPECT_TRUE(again.image);
    EXPECT_EQ(peer.count("/red.png"), asked);
}

TEST_F(WebImageTest, AFailedURLIsTriedAgainOnlyWhenAskedTo)
{
    auto view = ui::make<ui::UIImageView>(ui::Rect(0, 0, 20, 20));
    const std::string url = peer.url("/page.html");
    struct Step {
        const char* why;
        unsigned options;
        bool asksServer;
    };
    const Step steps[] = {
        {"the first load asks the server and gets no picture", WebImage::None, true},
        {"a failed URL is not asked again", WebImage::None, false},
        {"unless the load says retry-failed", WebImage::RetryFailed, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.why);
        const size_t before = peer.count("/page.html");
        Result result;
        WebImage::setImageWithURL(view, url, placeholder, into(result), step.options);
        ASSERT_TRUE(wait(result));
        EXPECT_EQ(result.image, nullptr);
        EXPECT_EQ(view->image(), placeholder) << "the placeholder stays";
        EXPECT_EQ(peer.count("/page.html") - before, step.asksServer ? 1u : 0u);
    }
    // Once the address serves a picture, a retry shows it.
    peer.route("GET", "/page.html", peers::HttpPeerReply::text(pngBody(0, 0, 1), "image/png"));
    Result fixed;
    WebImage::setImageWithURL(view, url, placeholder, into(fixed), WebImage::RetryFailed);
    ASSERT_TRUE(wait(fixed));
    ASSERT_TRUE(fixed.image);
    EXPECT_EQ(view->image(), fixed.image);
    // An empty address completes with nothing and leaves the placeholder.
    Result empty;
    WebImage::setImageWithURL(view, "", placeholder, into(empty));
    ASSERT_TRUE(wait(empty));
    EXPECT_EQ(empty.image, nullptr);
    EXPECT_EQ(view->image(), placeholder);
}

TEST_F(WebImageTest, ALaterLoadForTheSameViewWins)
{
    auto view = ui::make<ui::UIImageView>(ui::Rect(0, 0, 20, 20));
    peer.hold("GET", "/red.png");
    Result first, second;
    WebImage::setImageWithURL(view, peer.url("/red.png"), placeholder, into(first));
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(10)));
    WebImage::setImageWithURL(view, peer.url("/green.png"), placeholder, into(second));
    ASSERT_TRUE(wait(second));
    peer.release("GET", "/red.png");
    ASSERT_TRUE(wait(first));
    // The first picture came (its completion has it) but is not shown.
    EXPECT_TRUE(first.image);
    EXPECT_EQ(view->image(), second.image);
}

TEST_F(WebImageTest, CacheLookupsSizeAndClearing)
{
    auto& cache = platform::ImageCache::shared();
    const std::string url = peer.url("/red.png");
    EXPECT_FALSE(WebImage::imageFromMemoryCache(url));
    EXPECT_FALSE(WebImage::imageFromDiskCache(url));
    EXPECT_EQ(cache.getSize(), 0u);

    Result loaded;
    WebImage::downloadImage(url, into(loaded));
    ASSERT_TRUE(wait(loaded));
    ASSERT_TRUE(loaded.image);
    EXPECT_TRUE(WebImage::imageFromMemoryCache(url));
    EXPECT_EQ(cache.getSize(), pngBody(1, 0, 0).size());

    cache.clearMemory();
    EXPECT_FALSE(WebImage::imageFromMemoryCache(url));
    EXPECT_TRUE(WebImage::imageFromDiskCache(url)) << "the disk still has it";
    EXPECT_TRUE(WebImage::imageFromMemoryCache(url)) << "and reading it from disk keeps it in memory";

    bool cleared = false;
    cache.clearMemory();
    cache.clearDisk([&] { cleared = true; });
    EXPECT_FALSE(cleared) << "the completion comes on the main loop";
    ASSERT_TRUE(loop().runUntil([&] { return cleared; }, std::chrono::seconds(10)));
    EXPECT_EQ(cache.getSize(), 0u);
    EXPECT_FALSE(WebImage::cachedImage(url));
}

// The disk lookup answers what the disk holds: a picture whose file was
// taken away (a cleaner, the system freeing room) is gone from the disk even
// while its decoded copy is still in memory, which keeps answering memory
// lookups.
TEST_F(WebImageTest, ADiskLookupAsksTheDiskEvenWhenMemoryHasThePicture)
{
    auto& cache = platform::ImageCache::shared();
    const std::string url = peer.url("/red.png");
    Result loaded;
    WebImage::downloadImage(url, into(loaded));
    ASSERT_TRUE(wait(loaded));
    ASSERT_TRUE(loaded.image);
    ASSERT_EQ(WebImage::imageFromDiskCache(url), loaded.image) << "both have it: the decoded one answers";

    ASSERT_TRUE(std::filesystem::remove(cache.pathForKey(url)));
    EXPECT_FALSE(WebImage::imageFromDiskCache(url)) << "the file is gone";
    EXPECT_EQ(WebImage::imageFromMemoryCache(url), loaded.image) << "memory still has it";
    EXPECT_EQ(WebImage::cachedImage(url), loaded.image);
}

TEST_F(WebImageTest, ACachedPictureIsNotDecodedAgain)
{
    const std::string url = peer.url("/red.png");
    Result loaded;
    WebImage::downloadImage(url, into(loaded));
    ASSERT_TRUE(wait(loaded));
    ASSERT_TRUE(loaded.image);
    // The picture decoded on the loader's queue is the one every view gets.
    EXPECT_EQ(WebImage::cachedImage(url), loaded.image);
    EXPECT_EQ(WebImage::imageFromMemoryCache(url), loaded.image);
    auto view = ui::make<ui::UIImageView>(ui::Rect(0, 0, 40, 40));
    WebImage::setImageWithURL(view, url);
    EXPECT_EQ(view->image(), loaded.image);
    // Read from disk, it is decoded once and then kept.
    platform::ImageCache::shared().clearMemory();
    const ui::UIImagePtr fromDisk = WebImage::cachedImage(url);
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(WebImage::cachedImage(url), fromDisk);
}

// A cache that goes while its download is on the way keeps nothing of the
// reply when it lands, nor hands it to a cache made since in its place (the
// download once took that one for its own).
TEST_F(WebImageTest, ACacheGoneBeforeItsDownloadLandsKeepsNothingOfIt)
{
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-gone-" + std::to_string(::getpid()));
    const std::string url = peer.url("/red.png");
    peer.hold("GET", "/red.png");
    std::optional<platform::ImageCache> cache(std::in_place, folder / "first");
    int heard = 0;
    cache->picture(url, false, [&](std::shared_ptr<const ui::UIImage>) { ++heard; });
    ASSERT_TRUE(peer.waitForRequests(1, std::chrono::seconds(10)));
    cache.reset();
    cache.emplace(folder / "second");
    peer.release("GET", "/red.png");
    // Counted until its completion, on the loader's queue, is done with.
    ASSERT_TRUE(loop().runUntil([] { return platform::httpRequestsInFlight() == 0; }, std::chrono::seconds(10)));
    loop().drain();
    EXPECT_FALSE(cache->imageFromMemoryCacheForKey(url));
    EXPECT_FALSE(std::filesystem::exists(cache->pathForKey(url)));
    EXPECT_EQ(heard, 0);
    cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// The shared cache keeps its files in the home it is asked in: a later home
// (a test's own, the shell's next case) neither finds the pictures of the
// home before nor stores among them, and a home set again finds its own.
TEST(ImageCacheHome, TheSharedCacheKeepsItsFilesInTheHomeItIsAskedIn)
{
    auto& cache = platform::ImageCache::shared();
    const std::filesystem::path programHome = platform::AppHome::home();
    const auto first = programHome / "homes" / "first";
    const auto second = programHome / "homes" / "second";
    const auto picturesIn = [](const std::filesystem::path& home) { return home / "Library/Caches/ImageCache"; };
    const auto bytes = pngBody(1, 0, 0);

    platform::AppHome::setHome(first);
    ASSERT_TRUE(cache.storeImage("followsHome", {bytes.begin(), bytes.end()}));
    EXPECT_EQ(cache.pathForKey("followsHome").parent_path(), picturesIn(first));
    EXPECT_TRUE(std::filesystem::exists(cache.pathForKey("followsHome")));

    platform::AppHome::setHome(second);
    EXPECT_EQ(cache.pathForKey("followsHome").parent_path(), picturesIn(second));
    EXPECT_FALSE(cache.imageFromDiskCacheForKey("followsHome")) << "the second home found the first home's picture";
    ASSERT_TRUE(cache.storeImage("secondHome", {bytes.begin(), bytes.end()}));
    EXPECT_TRUE(std::filesystem::exists(picturesIn(second) / cache.pathForKey("secondHome").filename()));
    EXPECT_FALSE(std::filesystem::exists(picturesIn(first) / cache.pathForKey("secondHome").filename()))
        << "the second home stored among the first home's pictures";

    platform::AppHome::setHome(first);
    cache.clearMemory();
    EXPECT_TRUE(cache.imageFromDiskCacheForKey("followsHome"));

    platform::AppHome::setHome(programHome);
    cache.clearMemory();
    EXPECT_FALSE(cache.imageFromDiskCacheForKey("followsHome"));
    EXPECT_EQ(cache.pathForKey("followsHome").parent_path(), picturesIn(programHome));
}

TEST(ImageCacheMemory, DecodedPicturesAreBoundedByBytesLeastRecentlyUsedFirst)
{
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-lru-" + std::to_string(::getpid()));
    platform::ImageCache cache(folder);
    // Room for two 10x10 pictures (400 bytes each), not three.
    cache.setMemoryLimits(1000, 1000);
    auto picture = [] { return ui::UIImage::withBitmap(platform::Image(10, 10)); };
    const auto a = picture(), b = picture(), c = picture();
    cache.storeDecoded("a", a);
    cache.storeDecoded("b", b);
    EXPECT_EQ(cache.decodedForKey("a"), a);  // a is now the most recent
    cache.storeDecoded("c", c);
    EXPECT_EQ(cache.decodedForKey("b"), nullptr) << "the least recently used goes first";
    EXPECT_EQ(cache.decodedForKey("a"), a);
    EXPECT_EQ(cache.decodedForKey("c"), c);
    EXPECT_EQ(cache.decodedMemoryBytes(), 800u);
    // One picture past the whole limit is not kept, and pushes nothing out.
    cache.storeDecoded("huge", ui::UIImage::withBitmap(platform::Image(20, 20)));
    EXPECT_EQ(cache.decodedForKey("huge"), nullptr);
    EXPECT_EQ(cache.decodedForKey("a"), a);
    // The encoded bytes are bounded the same way.
    cache.storeImage("x", std::vector<uint8_t>(600, 1));
    cache.storeImage("y", std::vector<uint8_t>(600, 2));
    EXPECT_FALSE(cache.imageFromMemoryCacheForKey("x"));
    EXPECT_LE(cache.encodedMemoryBytes(), 1000u);
    // New bytes for a key forget its decoded picture.
    cache.storeImage("a", std::vector<uint8_t>(10, 3));
    EXPECT_EQ(cache.decodedForKey("a"), nullptr);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace
