// The mic video renderer against ffmpeg's own bilinear stretch of the same
// frame (tools/make_gl_imaging_golden.sh), and its refusals of frames whose
// length or size does not add up.
#include "platform/media/GLImaging.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <sys/mman.h>
#include <unistd.h>

using platform::Image;

namespace {

// Drives drawGLImagingFrame with tightly packed three-byte pixels and checks the Image it fills.
// One test compares a fixture stretched from 64x48 to 100x75 with a stored picture, one feeds it
// mismatched lengths and sizes, and one places frames right against protected memory. Each test
// calls initGLImaging before it draws. The tests share only the fixture folder and hold their own
// surfaces.
const std::filesystem::path kImages = std::filesystem::path(VELMORA_FIXTURES_DIR) / "images";

// A file that cannot be opened gives an empty vector, not an error, so the caller has to check the
// size before using the bytes.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

TEST(GLImaging, StretchedFrameMatchesFfmpegsBilinearScaleUpright)
{
    platform::initGLImaging();
    const std::vector<uint8_t> frame = ReadBytes(kImages / "gl-imaging-frame.rgb");
    ASSERT_EQ(frame.size(), 64u * 48u * 3u);
    const auto golden = Image::readPng(kImages / "gl-imaging-golden.png");
    ASSERT_TRUE(golden.has_value());
    Image surface;
    ASSERT_TRUE(platform::drawGLImagingFrame(64, 48, frame.data(), frame.size(), 100, 75, surface));
    ASSERT_EQ(surface.width(), 100);
    ASSERT_EQ(surface.height(), 75);
    // Keeps the largest difference of any colour channel over all 7,500 pixels, so one stray pixel
    // is enough to fail the bound below.
    int worst = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 100; ++x) {
            const Image::Pixel a = surface.pixel(x, y), b = golden->pixel(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            ASSERT_EQ(a.a, 255);
        }
    EXPECT_LE(worst, 2) << "ffmpeg's scaler and ours may round a step apart";
}

TEST(GLImaging, FramesWhoseBytesDoNotMatchTheirSizeAreRefused)
{
    platform::initGLImaging();
    std::vector<uint8_t> rgb(8 * 6 * 3, 200);
    Image surface(3, 3);
    struct Row {
        int width, height;
        size_t length;
        int viewWidth, viewHeight;
        const char* why;
    };
    // Lengths are set against 8 x 6 x 3 = 144 bytes: 143 and 147 must fail. In the other rows the
    // length agrees with the size, leaving the dimension as the only reason to refuse.
    const Row rows[] = {
        {8, 6, rgb.size() - 1, 16, 12, "one byte short of width x height x 3"},
        {8, 6, rgb.size() + 3, 16, 12, "longer than the picture"},
        {0, 6, 0, 16, 12, "no width"},
        {8, 6, rgb.size(), 0, 12, "no view"},
        {8, 6, rgb.size(), 16, -5, "negative view height"},
        {platform::kMaxImagingTextureSize + 1, 1, size_t(platform::kMaxImagingTextureSize + 1) * 3, 16, 12,
         "wider than the largest texture"},
    };
    for (const Row& row : rows) {
        // At least one byte, so the zero-width row still passes a real pointer.
        std::vector<uint8_t> bytes(std::max(row.length, size_t{1}), 1);
        EXPECT_FALSE(platform::drawGLImagingFrame(row.width, row.height, bytes.data(), row.length, row.viewWidth,
                                                  row.viewHeight, surface))
            << row.why;
        EXPECT_EQ(surface.width(), 3) << row.why << ": the surface keeps its picture";
    }
    // The same surface then takes a valid frame and grows from 3x3 to 8x6.
    EXPECT_TRUE(platform::drawGLImagingFrame(8, 6, rgb.data(), rgb.size(), 8, 6, surface));
    EXPECT_EQ(surface.pixel(7, 5), (Image::Pixel{200, 200, 200, 255}));
}

// A frame whose last byte is the last of its mapping: the scaler's vector code
// reads whole blocks past a row's end, which must never leave the frame's
// memory (a crash whenever the allocator happens to end the frame at a page).
TEST(GLImaging, AFrameEndingAtAnUnreadablePageDrawsWithoutReadingPastIt)
{
    platform::initGLImaging();
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{432, 768}, Size{100, 10}, Size{7, 3}}) {
        const size_t length = size_t(size.width) * size_t(size.height) * 3;
        // Rounds the frame up to whole pages and adds one to protect: with 4096-byte pages, 3,000
        // bytes map 8,192.
        const size_t mapped = (length + page - 1) / page * page + page;
        void* memory = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(memory, MAP_FAILED);
        auto* guard = static_cast<uint8_t*>(memory) + mapped - page;
        ASSERT_EQ(mprotect(guard, page, PROT_NONE), 0);
        // Counted back from the protected page, so the frame's last byte touches it; 3,000 bytes
        // start at offset 1,096.
        uint8_t* rgb = guard - length;
        // Three unequal channel values, so swapping red with green or blue would show at the
        // centre.
        for (size_t i = 0; i < length; i += 3) {
            rgb[i] = 10;
            rgb[i + 1] = 220;
            rgb[i + 2] = 30;
        }
        Image surface;
        EXPECT_TRUE(platform::drawGLImagingFrame(size.width, size.height, rgb, length, 50, 40, surface))
            << size.width << " x " << size.height;
        const Image::Pixel centre = surface.pixel(25, 20);
        EXPECT_NEAR(centre.g, 220, 3) << size.width << " x " << size.height;
        EXPECT_NEAR(centre.r, 10, 3) << size.width << " x " << size.height;
        munmap(memory, mapped);
    }
}
