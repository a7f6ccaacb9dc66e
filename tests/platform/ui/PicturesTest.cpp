// Picture files made at test time by Debian's own tools (ImageMagick's
// convert, cjpeg, djpeg, ffmpeg) and read through the kit: pixels compared
// with what those tools decode, GIF frames played on the virtual clock, and
// broken files refused.
#include "platform/ImageDecoder.h"
#include "platform/ui/UIImageView.h"
#include "platform/ui/UIRender.h"
#include "platform/ui/UIWindow.h"
#include "peers/ChildProcess.h"
#include "peers/MediaTools.h"
#include "KitFixture.h"
#include "PictureTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

using platform::Image;
using Pixel = platform::Image::Pixel;

std::filesystem::path scratchFolder()
{
    return std::filesystem::temp_directory_path() / ("velmora-pictures-" + std::to_string(getpid()));
}

std::filesystem::path scratch(const std::string& name)
{
    std::filesystem::create_directories(scratchFolder());
    return scratchFolder() / name;
}

std::vector<uint8_t> readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& path, std::span<const uint8_t> bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A binary PPM or PGM (P6 or P5, maxval 255) as the tools write it.
std::optional<Image> parsePpm(std::string_view text)
{
    std::istringstream in{std::string(text)};
    std::string magic;
    int width = 0, height = 0, maxval = 0;
    in >> magic >> width >> height >> maxval;
    in.get();
    const int channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    if (channels == 0 || maxval != 255 || width <= 0 || height <= 0)
        return std::nullopt;
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            char v[3];
            if (!in.read(v, channels))
                return std::nullopt;
            if (channels == 1)
                v[1] = v[2] = v[0];
            image.setPixel(x, y, {uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2]), 255});
        }
    return image;
}

std::string ppmOf(const Image& image)
{
    std::string out = "P6\n" + std::to_string(image.width()) + " " + std::to_string(image.height()) + "\n255\n";
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            Pixel p = image.pixel(x, y);
            out += char(p.r);
            out += char(p.g);
            out += char(p.b);
        }
    return out;
}

// Smooth gradients with a few hard-edged blocks: enough detail that a
// decoder reading the wrong rows, channels or scans is far off.
Image testPattern()
{
    Image image(96, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            image.setPixel(x, y, {uint8_t(x * 255 / 95), uint8_t(y * 255 / 63), uint8_t(((x + y) * 4) & 0xff), 255});
    for (int y = 8; y < 24; ++y)
        for (int x = 16; x < 40; ++x)
            image.setPixel(x, y, {250, 20, 20, 255});
    for (int y = 40; y < 56; ++y)
        for (int x = 56; x < 88; ++x)
            image.setPixel(x, y, {20, 20, 240, 255});
    return image;
}

// The largest difference of any channel over all pixels; sizes must match.
int maxDifference(const Image& a, const Image& b)
{
    if (a.width() != b.width() || a.height() != b.height())
        return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.bytes().size(); ++i)
        worst = std::max(worst, std::abs(int(a.bytes()[i]) - int(b.bytes()[i])));
    return worst;
}

bool haveTools()
{
    for (const char* tool : {"cjpeg", "djpeg", "convert", "ffmpeg"})
        if (!peers::programInPath(tool))
            return false;
    return true;
}

struct PictureFile {
    const char* name;
    std::vector<std::string> make; // {in} and {out} stand for the paths
    const char* file;
    // The reference reader of the file (its PPM on standard output); empty:
    // the source pattern itself.
    std::vector<std::string> reference;
    int tolerance;
};

std::vector<std::string> filled(std::vector<std::string> argv, const std::string& in, const std::string& out)
{
    for (auto& arg : argv) {
        if (arg == "{in}")
            arg = in;
        else if (arg == "{out}")
            arg = out;
    }
    return argv;
}

const PictureFile kFiles[] = {
    // Lossless: every pixel exactly as drawn.
    {"png", {"convert", "-limit", "thread", "1", "{in}", "{out}"}, "pattern.png", {}, 0},
    // The same library decodes for djpeg, so they agree to the last bit
    // apart from rounding in the colour conversion.
    {"baseline jpeg", {"cjpeg", "-quality", "90", "-outfile", "{out}", "{in}"}, "baseline.jpg",
     {"djpeg", "-ppm", "{out}"}, 1},
    // Progressive scans arrive in several passes; a reader that stopped at
    // the first would be far off djpeg.
    {"progressive jpeg", {"cjpeg", "-progressive", "-quality", "90", "-outfile", "{out}", "{in}"}, "progressive.jpg",
     {"djpeg", "-ppm", "{out}"}, 1},
    {"greyscale jpeg", {"cjpeg", "-grayscale", "-outfile", "{out}", "{in}"}, "grey.jpg", {"djpeg", "-ppm", "{out}"}, 1},
    // Another encoder (4:2:0, its own tables).
    {"ffmpeg jpeg", {"ffmpeg", "-v", "error", "-threads", "1", "-y", "-i", "{in}", "-q:v", "3", "{out}"}, "ffmpeg.jpg",
     {"djpeg", "-ppm", "{out}"}, 1},
    // 256 colours at most: compared with what ImageMagick reads back.
    {"gif", {"convert", "-limit", "thread", "1", "{in}", "{out}"}, "pattern.gif",
     {"convert", "-limit", "thread", "1", "{out}", "ppm:-"}, 0},
    // Rows stored in four passes: a reader taking them in file order would
    // scramble the picture.
    {"interlaced gif", {"convert", "-limit", "thread", "1", "{in}", "-interlace", "GIF", "{out}"}, "interlaced.gif",
     {"convert", "-limit", "thread", "1", "{out}", "ppm:-"}, 0},
};

constexpr Pixel kOpaqueRed{255, 0, 0, 255}, kOpaqueGreen{0, 255, 0, 255}, kOpaqueBlue{0, 0, 255, 255}, kOpaqueGrey{128, 128, 128, 255};

// The files made for a test go with it.
class PicturesTest : public kit_test::KitTest {
protected:
    void TearDown() override
    {
        std::filesystem::remove_all(scratchFolder());
        KitTest::TearDown();
    }
};

TEST_F(PicturesTest, FilesOfEveryKindDecodeToTheReferencePixels)
{
    if (!haveTools())
        GTEST_SKIP() << "cjpeg, djpeg, convert or ffmpeg missing";
    const Image pattern = testPattern();
    const auto source = scratch("pattern.ppm");
    const std::string ppm = ppmOf(pattern);
    writeAll(source, std::span(reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size()));

    for (const PictureFile& file : kFiles) {
        SCOPED_TRACE(file.name);
        const auto path = scratch(file.file);
        ASSERT_EQ(peers::runTool(filled(file.make, source.string(), path.string())).exitCode, 0);
        Image reference = pattern;
        if (!file.reference.empty()) {
            auto decoded = peers::runTool(filled(file.reference, source.string(), path.string()));
            ASSERT_EQ(decoded.exitCode, 0);
            auto parsed = parsePpm(decoded.output);
            ASSERT_TRUE(parsed);
            reference = *parsed;
        }
        const auto bytes = readAll(path);
        auto image = ui::UIImage::imageWithData(bytes, file.file);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size().width, 96);
        EXPECT_EQ(image->size().height, 64);
        EXPECT_LE(maxDifference(image->bitmap(), reference), file.tolerance);
        EXPECT_TRUE(image->images().empty()) << "one frame is a still picture";
        // Every lossy copy still resembles the drawing: the red block is red.
        Pixel red = image->bitmap().pixel(28, 16);
        if (std::string(file.name) != "greyscale jpeg") {
            EXPECT_TRUE(red.r > 200 && red.g < 70 && red.b < 70) << int(red.r) << "," << int(red.g) << "," << int(red.b);
        }

        // Cut short anywhere, the file gives no picture and no crash.
        for (double fraction : {0.05, 0.5, 0.9}) {
            SCOPED_TRACE(fraction);
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(double(bytes.size()) * fraction));
            EXPECT_FALSE(ui::UIImage::imageWithData(cut));
        }
    }
}

TEST_F(PicturesTest, BytesThatAreNoPictureGiveNothing)
{
    const std::vector<std::vector<uint8_t>> cases = {
        {},                                               // empty
        {'h', 'e', 'l', 'l', 'o'},                        // text
        {0xff, 0xd8, 0xff},                               // a JPEG's first bytes only
        {'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff}, // a GIF header claiming 65535 x 255
        // A 10 x 10 GIF whose one frame claims 65535 x 65535 pixels: refused
        // before four gigabytes are asked for.
        {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255,
         0x2c, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 2, 2, 0x4c, 0x01, 0, 0x3b},
    };
    for (const auto& bytes : cases)
        EXPECT_FALSE(ui::UIImage::imageWithData(bytes));
}

class AnimationTest : public PicturesTest {
protected:
    static ui::UIImagePtr solid(uint8_t r, uint8_t g, uint8_t b, std::string name)
    {
        Image image(8, 8);
        image.fill(platform::Color{r / 255.0, g / 255.0, b / 255.0, 1});
        return ui::UIImage::withBitmap(image, std::move(name));
    }
    // The colour the user sees in the middle of the view now.
    static Pixel shown(ui::UIView& view)
    {
        auto image = ui::renderImage(view);
        return image.pixel(image.width() / 2, image.height() / 2);
    }
};

TEST_F(AnimationTest, GifFramesShowInOrderForTheirOwnDelays)
{
    if (!haveTools())
        GTEST_SKIP() << "ImageMagick missing";
    // Delays in hundredths of a second: 100, 200 and 300 ms.
    const auto path = scratch("three.gif");
    ASSERT_EQ(kit_test::convert({"-size", "20x20", "-delay", "10", "xc:#ff0000", "-delay", "20", "xc:#00ff00",
                              "-delay", "30", "xc:#0000ff", "-loop", "0", path.string()}),
              0);
    auto frames = platform::ImageDecoder::decodeFrames(readAll(path));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].delay.count(), 100);
    EXPECT_EQ(frames[1].delay.count(), 200);
    EXPECT_EQ(frames[2].delay.count(), 300);

    auto image = ui::UIImage::imageWithContentsOfFile(path.string());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->images().size(), 3u);
    EXPECT_DOUBLE_EQ(image->duration(), 0.6);
    auto view = ui::make<ui::UIImageView>(image);
    EXPECT_TRUE(view->isAnimating());

    // Times from the moment the image was set, and the frame shown then.
    const std::pair<int, Pixel> timeline[] = {
        {0, kOpaqueRed}, {99, kOpaqueRed}, {100, kOpaqueGreen}, {299, kOpaqueGreen}, {300, kOpaqueBlue}, {599, kOpaqueBlue},
        {600, kOpaqueRed}, // the second round
        {700, kOpaqueGreen},
    };
    int now = 0;
    for (const auto& [at, colour] : timeline) {
        advance(at - now);
        now = at;
        EXPECT_EQ(shown(*view), colour) << "at " << at << " ms";
    }
    // A still image stops the frames.
    view->setImage(solid(128, 128, 128, "grey"));
    EXPECT_FALSE(view->isAnimating());
    advance(1000);
    EXPECT_EQ(shown(*view), kOpaqueGrey);
}

TEST_F(AnimationTest, AnimationImagesRepeatAsToldThenShowTheImage)
{
    struct Case {
        const char* why;
        int repeatCount;
        int advanceMs;
        bool animating;
        Pixel colour;
    };
    // Three frames over 0.3 s: 100 ms each.
    const Case cases[] = {
        {"first frame at once", 1, 0, true, kOpaqueRed},
        {"second after a third of the duration", 1, 100, true, kOpaqueGreen},
        {"third", 1, 250, true, kOpaqueBlue},
        {"one round ends and the image shows again", 1, 300, false, kOpaqueGrey},
        {"two rounds: the second is under way", 2, 400, true, kOpaqueGreen},
        {"two rounds end", 2, 600, false, kOpaqueGrey},
        {"0 repeats endlessly", 0, 9'950, true, kOpaqueRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        auto view = ui::make<ui::UIImageView>(solid(128, 128, 128, "grey"));
        view->setAnimationImages({solid(255, 0, 0, "r"), solid(0, 255, 0, "g"), solid(0, 0, 255, "b")});
        view->setAnimationDuration(0.3);
        view->setAnimationRepeatCount(c.repeatCount);
        EXPECT_FALSE(view->isAnimating());
        view->startAnimating();
        advance(c.advanceMs);
        EXPECT_EQ(view->isAnimating(), c.animating);
        EXPECT_EQ(shown(*view), c.colour);
        view->stopAnimating();
        EXPECT_FALSE(view->isAnimating());
        EXPECT_EQ(shown(*view), kOpaqueGrey);
    }
}

TEST_F(AnimationTest, AViewThatGoesAwayLeavesNoFrameBehind)
{
    auto view = ui::make<ui::UIImageView>(ui::Rect(0, 0, 8, 8));
    view->setAnimationImages({solid(255, 0, 0, "r"), solid(0, 255, 0, "g")});
    view->startAnimating();
    view.reset();
    advance(1000); // ASan reports a frame that runs on the freed view
}

TEST_F(PicturesTest, NamedFileAndDataImagesReadEveryFormat)
{
    if (!haveTools())
        GTEST_SKIP() << "ImageMagick missing";
    const auto folder = scratch("bundle");
    std::filesystem::create_directories(folder / "images");
    ASSERT_EQ(kit_test::convert({"-size", "12x10", "xc:#ff0000", (folder / "red.png").string()}), 0);
    ASSERT_EQ(kit_test::convert({"-size", "12x10", "xc:#00ff00", (folder / "maoboli.jpg").string()}), 0);
    ASSERT_EQ(
        kit_test::convert({"-size", "12x10", "xc:#0000ff", (folder / "images" / "face.gif").string()}),
        0);
    platform::Bundle bundle(folder);
    ui::UIImage::setBundle(&bundle);

    struct Case {
        const char* name;
        Pixel colour;
    };
    const Case named[] = {
        {"red", kOpaqueRed},            // ".png" is added
        {"maoboli.jpg", {0, 255, 0, 255}}, // a JPEG named with its extension
        {"face.gif", kOpaqueBlue},      // from the bundle's images folder
    };
    for (const Case& c : named) {
        SCOPED_TRACE(c.name);
        auto image = ui::UIImage::imageNamed(c.name);
        ASSERT_TRUE(image);
        EXPECT_EQ(image, ui::UIImage::imageNamed(c.name)) << "named images are kept";
        EXPECT_EQ(image->name(), c.name);
        Pixel p = image->bitmap().pixel(5, 5);
        EXPECT_LE(std::abs(p.r - c.colour.r) + std::abs(p.g - c.colour.g) + std::abs(p.b - c.colour.b), 6);
    }
    EXPECT_FALSE(ui::UIImage::imageNamed("missing"));

    auto file = ui::UIImage::imageWithContentsOfFile((folder / "maoboli.jpg").string());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->name(), "maoboli.jpg");
    EXPECT_FALSE(ui::UIImage::imageWithContentsOfFile((folder / "nothing.jpg").string()));
    auto data = ui::UIImage::imageWithData(readAll(folder / "red.png"));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->bitmap().pixel(0, 0), kOpaqueRed);
    ui::UIImage::setBundle(nullptr);
}

TEST_F(AnimationTest, StretchableCapsStayWhileTheMiddleStretches)
{
    // 9 x 9: a red frame 4 points wide around one green pixel.
    Image bitmap(9, 9);
    bitmap.fill(platform::Color{1, 0, 0, 1});
    bitmap.setPixel(4, 4, {0, 255, 0, 255});
    auto view = ui::make<ui::UIImageView>(ui::Rect(0, 0, 100, 40));
    view->setImage(ui::UIImage::withBitmap(bitmap)->stretchable(4, 4));
    auto shot = ui::renderImage(*view);
    const std::pair<ui::Point, Pixel> probes[] = {
        {{1, 1}, kOpaqueRed},   {{98, 38}, kOpaqueRed}, // corners keep their size
        {{2, 20}, kOpaqueRed},  {{97, 20}, kOpaqueRed}, // the side caps stay 4 wide
        {{50, 2}, kOpaqueRed},                    // the top cap stays 4 high
        {{50, 20}, kOpaqueGreen}, {{10, 10}, kOpaqueGreen}, {{89, 29}, kOpaqueGreen}, // the stretched middle
    };
    for (const auto& [at, colour] : probes)
        EXPECT_EQ(shot.pixel(int(at.x), int(at.y)), colour) << at.x << "," << at.y;
}

} // namespace
