// The image picker as a user meets it: presented over a screen, a thumbnail
// or the shutter tapped through the event driver, the delegate handed the
// picture and its square crop, or Cancel dismissing it.
#include "KitFixture.h"
#include "PictureTools.h"
#include "peers/ChildProcess.h"
#include "peers/MediaTools.h"
#include "support/BoundedChild.h"
#include "support/CostBounds.h"
#include "support/LogCapture.h"
#include "support/MadeJpeg.h"
#include "platform/UserDefaults.h"
#include "platform/ui/PhotoThumbnails.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIEvents.h"
#include "platform/ui/UIImagePickerController.h"
#include "platform/ui/UIScrollView.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <tuple>
#include <unistd.h>

namespace {

using Source = ui::UIImagePickerControllerSourceType;

class Chooser : public ui::UIImagePickerControllerDelegate {
public:
    void imagePickerController(ui::UIImagePickerController& picker, const ui::UIImagePickerMediaInfo& info) override
    {
        picked.push_back(info);
        picker.dismissViewController(false);
    }
    void imagePickerControllerDidCancel(ui::UIImagePickerController& picker) override
    {
        ++cancelled;
        UIImagePickerControllerDelegate::imagePickerControllerDidCancel(picker);
    }
    std::vector<ui::UIImagePickerMediaInfo> picked;
    int cancelled = 0;
};

class ImagePickerTest : public kit_test::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        folder = std::filesystem::temp_directory_path() / ("velmora-library-" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        defaults().set("PhotoLibraryFolder", folder.string());
        window = ui::make<ui::UIWindow>(ui::Rect(0, 0, 375, 667));
        screen = std::make_shared<ui::UIViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
    }
    void TearDown() override
    {
        for (const char* key : {"PhotoLibraryFolder", "MediaCaptureSource", "MediaCameraDevice"})
            defaults().removeObjectForKey(key);
        std::filesystem::remove_all(folder);
        KitTest::TearDown();
    }
    static platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
    std::shared_ptr<ui::UIImagePickerController> present(Source source)
    {
        auto picker = std::make_shared<ui::UIImagePickerController>();
        picker->setSourceType(source);
        picker->setAllowsEditing(true);
        picker->setDelegate(&chooser);
        screen->presentViewController(picker, false);
        window->layoutIfNeeded();
        return picker;
    }

    static ui::UIButton* buttonTitled(ui::UIImagePickerController& picker, const std::string& title)
    {
        for (const auto& sub : picker.view().subviews())
            if (auto* button = sub->as<ui::UIButton>(); button && button->currentTitle() == title)
                return button;
        return nullptr;
    }

    std::filesystem::path folder;
    std::shared_ptr<ui::UIWindow> window;
    std::shared_ptr<ui::UIViewController> screen;
    Chooser chooser;
};

TEST_F(ImagePickerTest, TheLibraryShowsTheFolderAndATapPicksAPictureAndItsSquare)
{
    if (!peers::programInPath("convert"))
        GTEST_SKIP() << "ImageMagick missing";
    // Made out of name order, with a file that is no picture among them.
    ASSERT_EQ(kit_test::convert({"-size", "60x40", "xc:#00ff00", (folder / "b-wide.jpg").string()}), 0);
    ASSERT_EQ(kit_test::convert({"-size", "10x10", "xc:#ff0000", (folder / "a-red.png").string()}), 0);
    std::ofstream(folder / "notes.txt") << "not a picture";

    EXPECT_TRUE(ui::UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary));
    EXPECT_EQ(ui::UIImagePickerController::availableMediaTypesForSourceType(Source::PhotoLibrary),
              std::vector<std::string>{ui::kUTTypeImage});
    auto picker = present(Source::PhotoLibrary);
    ASSERT_EQ(picker->libraryPictures().size(), 2u);
    EXPECT_EQ(picker->libraryPictures()[0].filename(), "a-red.png");

    ui::UIView* second = picker->view().viewWithTag(2);
    ASSERT_TRUE(second);
    ASSERT_TRUE(ui::UIEvents::tapView(*second));
    ASSERT_EQ(chooser.picked.size(), 1u);
    const auto& info = chooser.picked[0];
    EXPECT_EQ(info.mediaType, "public.image");
    ASSERT_TRUE(info.originalImage);
    EXPECT_EQ(info.originalImage->size().width, 60);
    EXPECT_EQ(info.originalImage->size().height, 40);
    // Editing keeps the centred 40 x 40 square.
    ASSERT_TRUE(info.editedImage);
    EXPECT_EQ(info.editedImage->size().width, 40);
    EXPECT_EQ(info.editedImage->size().height, 40);
    EXPECT_EQ(info.cropRect.x(), 10);
    EXPECT_EQ(info.cropRect.width(), 40);
    EXPECT_EQ(screen->presentedViewController(), nullptr) << "the delegate dismissed it";
}

namespace {

// CPU time of the calling thread, in milliseconds.
double threadCpuMs()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

} // namespace

TEST_F(ImagePickerTest, AFolderOfTwoHundredLargePhotosOpensAtOnceAndScrollsToTheLast)
{
    // A camera's photo (with detail, so it does not compress to nothing),
    // two hundred times.
    platform::Image photo(2400, 1600);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, {uint8_t(x * 7 + y), uint8_t(y * 3), uint8_t((x ^ y) & 0xFF), 255});
    const auto bytes = photo.encodeJpeg(85);
    for (int i = 0; i < 200; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo-%03d.jpg", i);
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                           std::streamsize(bytes.size()));
    }

    // A busy machine slows any one opening (other processes take the caches),
    // so the library is opened three times and the fastest is what it costs:
    // decoding the photos at full size here would take seconds every time.
    std::shared_ptr<ui::UIImagePickerController> picker;
    double opening = 1e9;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (picker) {
            picker->dismissViewController(false);
            window->layoutIfNeeded();
        }
        const double before = threadCpuMs();
        picker = present(Source::PhotoLibrary);
        window->layoutIfNeeded();
        opening = std::min(opening, threadCpuMs() - before);
    }
    EXPECT_EQ(screen->presentedViewController(), picker.get());
    ASSERT_EQ(picker->libraryPictures().size(), 200u);
    EXPECT_LT(opening, 200) << "main-thread milliseconds to open the library";

    // The first thumbnails arrive, made small.
    auto thumbnail = [&](int tag) { return picker->view().viewWithTag(tag)->as<ui::UIButton>(); };
    ASSERT_TRUE(loop().runUntil([&] { return thumbnail(1)->backgroundImageForState(0) != nullptr; },
                                std::chrono::seconds(60)));
    EXPECT_LE(thumbnail(1)->backgroundImageForState(0)->size().width, 600);
    EXPECT_GE(thumbnail(1)->backgroundImageForState(0)->size().height, 2 * thumbnail(1)->bounds().height() - 1);

    // A person drags up until the last photo is on screen.
    ui::UIScrollView* grid = nullptr;
    for (const auto& sub : picker->view().subviews())
        grid = grid ? grid : sub->as<ui::UIScrollView>();
    ASSERT_TRUE(grid);
    ui::UIButton* last = thumbnail(200);
    const auto lastOnScreen = [&] {
        const ui::Rect r = last->convertRectTo(last->bounds(), nullptr);
        return r.maxY() <= window->bounds().height() + 0.5;
    };
    for (int drag = 0; drag < 40 && !lastOnScreen(); ++drag) {
        ui::UIEvents::pan(*window, ui::Point{187, 600}, ui::Point{187, 150}, 10, 0.5);
        advance(1000);
    }
    ASSERT_TRUE(lastOnScreen()) << "the grid did not scroll to the last photo";
    ASSERT_TRUE(loop().runUntil([&] { return last->backgroundImageForState(0) != nullptr; },
                                std::chrono::seconds(60)));
    ASSERT_TRUE(ui::UIEvents::tapView(*last));
    ASSERT_EQ(chooser.picked.size(), 1u);
    EXPECT_EQ(chooser.picked[0].originalImage->size().width, 2400) << "the photo picked is whole";
}

namespace {

// 119 bytes that say 65,500 x 65,500, progressive, of one grey component:
// its coefficients alone, every block zeroed and read, take 8.6 GB.
std::vector<uint8_t> giantProgressiveJpeg()
{
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    out.insert(out.end(), 64, 1);                                                    // one flat table
    out.insert(out.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, 0xFF, 0xDC, 0xFF, 0xDC,     // 65,500 x 65,500
                           0x01, 0x01, 0x11, 0x00});                                 // one component
    out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});                      // one DC code
    out.insert(out.end(), 15, 0);
    out.push_back(0x00);
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}); // the DC scan
    out.insert(out.end(), {0x00, 0xFF, 0xD9});
    return out;
}

// A valid progressive script of 2,000 scans: the DC coefficients in 11
// passes of successive approximation, then each AC coefficient of each
// component alone in 10 or 11.
std::vector<jpeg_scan_info> twoThousandScans()
{
    std::vector<jpeg_scan_info> scans;
    for (int al = 10; al >= 0; --al)
        scans.push_back({3, {0, 1, 2, 0}, 0, 0, al == 10 ? 0 : al + 1, al});
    int pair = 0;
    for (int c = 0; c < 3; ++c)
        for (int k = 1; k < 64; ++k, ++pair)
            for (int al = pair < 99 ? 10 : 9, first = al; al >= 0; --al)
                scans.push_back({1, {c, 0, 0, 0}, k, k, al == first ? 0 : al + 1, al});
    return scans;
}

// Bits of a JPEG scan's entropy-coded data, most significant first, with a
// zero byte stuffed after each 0xFF and the last byte padded with ones.
class ImagePickerScanBits {
public:
    explicit ImagePickerScanBits(std::vector<uint8_t>& out) : m_out(out) {}
    ~ImagePickerScanBits()
    {
        while (m_count)
            put(1, 1);
    }
    void put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_byte = uint8_t(m_byte << 1 | ((value >> i) & 1));
            if (++m_count == 8) {
                m_out.push_back(m_byte);
                if (m_byte == 0xFF)
                    m_out.push_back(0);
                m_byte = 0;
                m_count = 0;
            }
        }
    }

private:
    std::vector<uint8_t>& m_out;
    uint8_t m_byte = 0;
    int m_count = 0;
};

// A valid grey progressive JPEG of width x height and `scans` scans whose
// every coefficient is zero, made by hand because an encoder takes most of
// a minute over it: the DC scan codes each block in one bit, then each AC
// coefficient comes alone in 14 passes of successive approximation, each
// pass coding every block in runs of up to 32,767 ends of band, 15 bits a
// run. At 8000 x 6250 (50 megapixels), 300 scans take 120 KB.
std::vector<uint8_t> zeroProgressiveJpegOfManyScans(int width, int height, int scans)
{
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    out.insert(out.end(), 64, 1);
    out.insert(out.end(), {0xFF, 0xC2, 0x00, 0x0B, 0x08, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
                           uint8_t(width), 0x01, 0x01, 0x11, 0x00});
    // One code of one bit in each table: a DC difference of 0, and a run of
    // 2^14 ends of band plus the 14 bits that follow.
    for (const uint8_t table : {uint8_t(0x00), uint8_t(0x10)}) {
        out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, table, 0x01});
        out.insert(out.end(), 15, 0);
        out.push_back(table ? 0xE0 : 0x00);
    }
    const int64_t blocks = int64_t((width + 7) / 8) * ((height + 7) / 8);
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00});
    {
        ImagePickerScanBits bits(out);
        for (int64_t b = 0; b < blocks; ++b)
            bits.put(0, 1);
    }
    int made = 1;
    for (int k = 1; k < 64 && made < scans; ++k) {
        for (int al = 13; al >= 0 && made < scans; --al, ++made) {
            const uint8_t approximation = uint8_t((al == 13 ? 0 : al + 1) << 4 | al);
            out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, uint8_t(k), uint8_t(k), approximation});
            ImagePickerScanBits bits(out);
            for (int64_t left = blocks; left > 0;) {
                const int64_t run = std::min<int64_t>(left, 32767);
                bits.put(0, 1);
                bits.put(uint32_t(run - 16384), 14);
                left -= run;
            }
        }
    }
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

} // namespace

// A downloaded picture in the folder is read as the rest of the client reads
// pictures: one that the reader's caps refuse (too many pixels a side, too
// many scans) has no thumbnail and costs next to nothing; the others are shown.
TEST_F(ImagePickerTest, PicturesPastTheReadersCapsHaveNoThumbnailAndTheOthersAreShown)
{
    const auto giant = giantProgressiveJpeg();
    ASSERT_EQ(giant.size(), 119u);
    const auto scans = twoThousandScans();
    ASSERT_EQ(scans.size(), 2000u);
    platform::Image photo(640, 480);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, {uint8_t(x), uint8_t(y), uint8_t(x ^ y), 255});
    platform::Image red(40, 40);
    for (int y = 0; y < red.height(); ++y)
        for (int x = 0; x < red.width(); ++x)
            red.setPixel(x, y, {255, 0, 0, 255});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        bool shown;
    } files[] = {
        {"a-giant.jpg", giant, false},
        {"b-2000-scans.jpg", test_support::jpeg(512, 512, scans), false},
        {"c-photo.jpg", photo.encodeJpeg(85), true},
        {"d-red.png", red.encodePng(), true},
    };
    for (const auto& file : files)
        std::ofstream(folder / file.name, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));

    // Each alone, in a child held to a CPU limit: what a thumbnail costs.
    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const auto cost = test_support::costInChild(
            [&] { return ui::PhotoThumbnails::make(folder / file.name, 120) ? 1L : 0L; }, 8);
        ASSERT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
        EXPECT_EQ(cost.result, file.shown ? 1 : 0);
        if (kCostBoundsMeasured) {
            EXPECT_LT(cost.cpuSeconds, 1.0);
            EXPECT_LT(cost.peakGrowthMiB, 300);
        }
        std::printf("%s: %.2f s of CPU, %ld MB\n", file.name, cost.cpuSeconds, cost.peakGrowthMiB);
    }

    // As a person opens the library: four pictures, two of them shown.
    auto picker = present(Source::PhotoLibrary);
    ASSERT_EQ(picker->libraryPictures().size(), 4u);
    auto thumbnail = [&](int tag) { return picker->view().viewWithTag(tag)->as<ui::UIButton>(); };
    ASSERT_TRUE(loop().runUntil(
        [&] { return thumbnail(3)->backgroundImageForState(0) && thumbnail(4)->backgroundImageForState(0); },
        std::chrono::seconds(30)));
    EXPECT_FALSE(thumbnail(1)->backgroundImageForState(0));
    EXPECT_FALSE(thumbnail(2)->backgroundImageForState(0));
    ASSERT_TRUE(ui::renderPng(*window, kit_test::snapshotPath("image-picker-refused-pictures.png")));
}

// The thumbnail of a progressive JPEG is decoded at an eighth, so a picture
// at the pixel cap holds little and the memory cap lets it through; what it
// costs then is its scans, each walking every block of the picture: 100 of
// them over 50 megapixels took 1.2 to 1.4 s of CPU before the scan cap
// refused it. The blocks its scans walk are bounded too.
TEST_F(ImagePickerTest, AThumbnailOfAPictureAtThePixelCapInManyScansIsRefusedWithinASecond)
{
    const auto forged = zeroProgressiveJpegOfManyScans(8000, 6250, 300);
    std::ofstream(folder / "many-scans.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(forged.data()), std::streamsize(forged.size()));
    // The child answers the lines that say so, or -1 for a thumbnail.
    const auto cost = test_support::costInChild(
        [&] {
            test_support::LogCapture log;
            if (ui::PhotoThumbnails::make(folder / "many-scans.jpg", 120))
                return -1L;
            return long(log.count("a picture of 8000 x 6250 pixels (120315 bytes) is refused: a JPEG whose scans "
                                  "walk past 25165824 blocks"));
        },
        8);
    ASSERT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
    EXPECT_EQ(cost.result, 1);
    // The coefficients of every block are held however soon the scans are
    // refused (100 MB): the first touch of that much memory, measured here,
    // is on top of the second the work is held to, as a virtual machine
    // whose page faults are dear can spend seconds on it alone.
    const double coefficientsTouch = test_support::firstTouchCpuSeconds(size_t(1000) * 782 * 64 * 2);
    if (kCostBoundsMeasured) {
        EXPECT_LT(cost.cpuSeconds, 1.0 + coefficientsTouch);
        EXPECT_LT(cost.peakGrowthMiB, 300);
    }
    std::printf("50 megapixels in 300 scans: %.2f s of CPU (the first touch of its coefficients %.2f s), %ld MB\n",
                cost.cpuSeconds, coefficientsTouch, cost.peakGrowthMiB);

    // The same kind of file over 5 megapixels in 96 scans is shown: the
    // large one is refused for its work, not its form.
    const auto fitting = zeroProgressiveJpegOfManyScans(2528, 2000, 96);
    std::ofstream(folder / "fitting.jpg", std::ios::binary)
        .write(reinterpret_cast<const char*>(fitting.data()), std::streamsize(fitting.size()));
    const auto thumbnail = ui::PhotoThumbnails::make(folder / "fitting.jpg", 120);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->pixel(10, 10), (platform::Image::Pixel{128, 128, 128, 255}));
}

TEST_F(ImagePickerTest, CancelDismissesAndPicksNothing)
{
    auto picker = present(Source::PhotoLibrary);
    EXPECT_EQ(screen->presentedViewController(), picker.get());
    ui::UIView* cancel = buttonTitled(*picker, "Cancel");
    ASSERT_TRUE(cancel);
    ASSERT_TRUE(ui::UIEvents::tapView(*cancel));
    advance(1000);
    EXPECT_EQ(chooser.cancelled, 1);
    EXPECT_TRUE(chooser.picked.empty());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

TEST_F(ImagePickerTest, SourcesAreAvailableOnlyWhereTheyExist)
{
    struct Case {
        const char* why;
        std::string library;
        std::string captureSource;
        std::string cameraDevice;
        bool libraryAvailable;
        bool cameraAvailable;
    };
    const Case cases[] = {
        {"no capture device", folder.string(), "auto", "/nonexistent/video9", true, false},
        {"the synthetic camera chosen", folder.string(), "synthetic", "/nonexistent/video9", true, true},
        {"a library folder that is not there", (folder / "missing").string(), "auto", "/nonexistent/video9", false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        defaults().set("PhotoLibraryFolder", c.library);
        defaults().set("MediaCaptureSource", c.captureSource);
        defaults().set("MediaCameraDevice", c.cameraDevice);
        EXPECT_EQ(ui::UIImagePickerController::isSourceTypeAvailable(Source::PhotoLibrary), c.libraryAvailable);
        EXPECT_EQ(ui::UIImagePickerController::isSourceTypeAvailable(Source::Camera), c.cameraAvailable);
        EXPECT_EQ(ui::UIImagePickerController::isCameraDeviceAvailable(ui::UIImagePickerControllerCameraDevice::Rear),
                  c.cameraAvailable);
        EXPECT_EQ(ui::UIImagePickerController::availableMediaTypesForSourceType(Source::Camera).empty(),
                  !c.cameraAvailable);
    }
    // Without a camera the shutter takes nothing.
    defaults().set("MediaCaptureSource", "auto");
    auto picker = present(Source::Camera);
    EXPECT_FALSE(picker->takePicture());
}

TEST_F(ImagePickerTest, TheShutterTakesAFrameFromTheCamera)
{
    defaults().set("MediaCaptureSource", "synthetic");
    auto picker = present(Source::Camera);
    ui::UIView* shutter = buttonTitled(*picker, "Take");
    ASSERT_TRUE(shutter);
    ASSERT_TRUE(ui::UIEvents::tapView(*shutter));
    ASSERT_TRUE(loop().runUntil([&] { return !chooser.picked.empty(); }, std::chrono::seconds(10)));
    ASSERT_EQ(chooser.picked.size(), 1u);
    const auto& info = chooser.picked[0];
    ASSERT_TRUE(info.originalImage);
    EXPECT_EQ(info.originalImage->size().width, 640);
    EXPECT_EQ(info.originalImage->size().height, 480);
    ASSERT_TRUE(info.editedImage);
    EXPECT_EQ(info.editedImage->size().width, 480);
    // The frame is the camera's picture (the pattern's bars), not an empty
    // buffer: its middle row has many colours.
    const auto& bitmap = info.originalImage->bitmap();
    std::set<std::tuple<int, int, int>> colours;
    for (int x = 0; x < 640; ++x) {
        auto p = bitmap.pixel(x, 240);
        colours.insert({p.r / 16, p.g / 16, p.b / 16});
    }
    EXPECT_GE(colours.size(), 4u);
    EXPECT_EQ(bitmap.pixel(10, 10).a, 255);
}

} // namespace
