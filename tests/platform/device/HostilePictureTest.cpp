// Pictures made to exhaust the picture reader with little data: text chunks
// that inflate a thousandfold, progressive files of endless scans, cut
// data, a GIF screen held three times over and millions of tiny frames.
// Each row is decoded in a child process within a second of CPU and 300 MB.
// The files are made here by small generators (libjpeg for the JPEG files,
// zlib for the PNG chunks).
#include "support/CostBounds.h"
#include "platform/Image.h"
#include "platform/ImageCache.h"
#include "platform/ImageDecoder.h"
#include "platform/ui/UIDrawing.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/WebImage.h"
#include "support/BoundedChild.h"
#include "support/FuzzFinding.h"
#include "support/LogCapture.h"
#include "support/MadeJpeg.h"

#include "support/PngChunks.h"

#include <gif_lib.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <cairo.h>
#include <jpeglib.h>

using namespace platform;
using test_support::everyCoefficientAlone;
using test_support::jpeg;
using test_support::shortProgression;

namespace {

using Bytes = std::vector<uint8_t>;

using png_chunks::pngChunk;
using png_chunks::pngStart;

Bytes deflated(const Bytes& plain)
{
    uLongf size = compressBound(uLong(plain.size()));
    Bytes out(size);
    EXPECT_EQ(compress2(out.data(), &size, plain.data(), uLong(plain.size()), 9), Z_OK);
    out.resize(size);
    return out;
}

// A whole 4x4 grey PNG with `count` copies of one ancillary chunk before its
// pixels.
Bytes pngWithChunks(const char* type, const Bytes& data, int count)
{
    Bytes out = pngStart(4, 4, 8, 0);
    for (int i = 0; i < count; ++i)
        pngChunk(out, type, data);
    Bytes rows;
    for (int y = 0; y < 4; ++y)
        rows.insert(rows.end(), {0, 10, 20, 30, 40});
    pngChunk(out, "IDAT", deflated(rows));
    pngChunk(out, "IEND", {});
    return out;
}

// A picture the fuzzer found, kept with its seeds.
Bytes fuzzerPicture(const char* name)
{
    const std::string bytes = test_support::fuzzFinding("picture_loader", name);
    return {bytes.begin(), bytes.end()};
}

// A whole grey PNG of width x height, every pixel black.
Bytes greyPng(uint32_t width, uint32_t height)
{
    Bytes out = pngStart(width, height, 8, 0);
    pngChunk(out, "IDAT", deflated(Bytes(size_t(width + 1) * height, 0)));
    pngChunk(out, "IEND", {});
    return out;
}

// A whole grey PNG of width x height, every pixel black, whose one zlib
// stream goes on past the last row with zeros that inflate to `extra`
// bytes: made a piece at a time, so the test never holds them. `rowsEnd`,
// when given, is where in the file the last row's data ends.
Bytes greyPngWithExtraData(uint32_t width, uint32_t height, size_t extra, size_t* rowsEnd = nullptr)
{
    Bytes out = pngStart(width, height, 8, 0);
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    Bytes compressed;
    const Bytes zeros(1u << 20, 0);
    Bytes piece(1u << 16);
    const auto push = [&](size_t bytes, int flush) {
        do {
            z.next_in = const_cast<Bytef*>(zeros.data());
            z.avail_in = uInt(std::min(bytes, zeros.size()));
            bytes -= z.avail_in;
            do {
                z.next_out = piece.data();
                z.avail_out = uInt(piece.size());
                deflate(&z, bytes == 0 ? flush : Z_NO_FLUSH);
                compressed.insert(compressed.end(), piece.data(), z.next_out);
            } while (z.avail_out == 0);
        } while (bytes > 0);
    };
    // The rows flushed whole, so that they end at a known place.
    push(size_t(width + 1) * height, Z_FULL_FLUSH);
    const size_t compressedRows = compressed.size();
    push(extra, Z_FINISH);
    deflateEnd(&z);
    // In chunks of 64 KB, as encoders write them: 12 bytes of framing each.
    if (rowsEnd)
        *rowsEnd = out.size() + compressedRows / (1u << 16) * ((1u << 16) + 12) + 8 + compressedRows % (1u << 16);
    for (size_t at = 0; at < compressed.size(); at += 1u << 16)
        pngChunk(out, "IDAT", Bytes(compressed.begin() + long(at),
                                    compressed.begin() + long(std::min(compressed.size(), at + (1u << 16)))));
    pngChunk(out, "IEND", {});
    return out;
}

// An interlaced PNG of side x side, every pixel the one given (its bytes as
// the file holds them), with the chunks given before its data. The rows of
// each pass are streamed through zlib (the first of a pass as it is, the
// others as "the same as above"), so the test never holds the picture.
Bytes interlacedPngOfOneColour(uint32_t side, uint8_t depth, uint8_t colourType, const Bytes& pixel,
                               const std::vector<std::pair<const char*, Bytes>>& chunks)
{
    Bytes out = pngStart(side, side, depth, colourType, 1);
    for (const auto& [type, data] : chunks)
        pngChunk(out, type, data);
    z_stream z {};
    EXPECT_EQ(deflateInit(&z, 1), Z_OK);
    Bytes compressed;
    Bytes piece(1u << 16);
    const auto push = [&](const Bytes& bytes, int flush) {
        z.next_in = const_cast<Bytef*>(bytes.data());
        z.avail_in = uInt(bytes.size());
        do {
            z.next_out = piece.data();
            z.avail_out = uInt(piece.size());
            deflate(&z, flush);
            compressed.insert(compressed.end(), piece.data(), z.next_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    // Adam7: where each pass starts and how far apart its pixels are.
    const uint32_t x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
    const uint32_t dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
    for (int pass = 0; pass < 7; ++pass) {
        const uint32_t width = side > x0[pass] ? (side - x0[pass] + dx[pass] - 1) / dx[pass] : 0;
        const uint32_t height = side > y0[pass] ? (side - y0[pass] + dy[pass] - 1) / dy[pass] : 0;
        if (width == 0 || height == 0)
            continue;
        Bytes first = {0};
        for (uint32_t x = 0; x < width; ++x)
            first.insert(first.end(), pixel.begin(), pixel.end());
        push(first, Z_NO_FLUSH);
        Bytes same(first.size(), 0);
        same[0] = 2;
        for (uint32_t y = 1; y < height; ++y)
            push(same, Z_NO_FLUSH);
    }
    push({}, Z_FINISH);
    deflateEnd(&z);
    for (size_t at = 0; at < compressed.size(); at += 1u << 16)
        pngChunk(out, "IDAT", Bytes(compressed.begin() + long(at),
                                    compressed.begin() + long(std::min(compressed.size(), at + (1u << 16)))));
    pngChunk(out, "IEND", {});
    return out;
}

// A compressed text chunk: keyword, NUL, method, then 8 MB of spaces
// deflated to about 8 KB.
Bytes zTXt()
{
    Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    const Bytes text = deflated(Bytes(8u << 20, ' '));
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

// The same as an international text chunk: keyword, NUL, compressed flag and
// method, empty language and translated keyword.
Bytes iTXt()
{
    Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 1, 0, 0, 0};
    const Bytes text = deflated(Bytes(8u << 20, ' '));
    data.insert(data.end(), text.begin(), text.end());
    return data;
}

// Where the last scan's segment starts (its SOS marker), and where the scan
// ends (the next marker).
std::pair<size_t, size_t> lastScan(const Bytes& file)
{
    size_t start = 0;
    for (size_t i = 0; i + 1 < file.size(); ++i)
        if (file[i] == 0xff && file[i + 1] == 0xda)
            start = i;
    size_t end = start + 2;
    while (end + 1 < file.size() && !(file[end] == 0xff && file[end + 1] != 0 && (file[end + 1] < 0xd0 || file[end + 1] > 0xd7)))
        ++end;
    return {start, end};
}

// A progressive file whose last scan comes again and again: each repeat is
// a scan libjpeg decodes over the whole picture, warning of a bogus
// progression.
Bytes repeatedScans(int repeats)
{
    const Bytes file = jpeg(1024, 1024, shortProgression());
    const auto [start, end] = lastScan(file);
    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(end));
    for (int i = 0; i < repeats; ++i)
        out.insert(out.end(), file.begin() + std::ptrdiff_t(start), file.begin() + std::ptrdiff_t(end));
    out.insert(out.end(), file.begin() + std::ptrdiff_t(end), file.end());
    return out;
}

// A baseline file whose entropy data stops half way, followed by the end
// marker: libjpeg warns and fills the rest with grey.
Bytes cutByMarker()
{
    const Bytes file = jpeg(256, 256, {});
    const auto [start, end] = lastScan(file);
    Bytes out(file.begin(), file.begin() + std::ptrdiff_t(start + (end - start) / 2));
    out.insert(out.end(), {0xff, 0xd9});
    return out;
}

void little16(Bytes& out, int v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

// A GIF screen of width x height with one 1x1 frame: 41 bytes.
Bytes gifScreen(int width, int height)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    little16(out, width);
    little16(out, height);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    out.insert(out.end(), {0x21, 0xf9, 4, 0x0c, 0, 0, 0, 0});   // restore to previous after it
    out.insert(out.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    out.push_back(0x3b);
    return out;
}

// A screen of width x height (1x1 unless given) of `frames` 1x1 frames, 15
// bytes each.
Bytes gifOfTinyFrames(int frames, int width = 1, int height = 1)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    little16(out, width);
    little16(out, height);
    out.insert(out.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    const Bytes frame = {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0};
    out.reserve(out.size() + frame.size() * size_t(frames) + 1);
    for (int i = 0; i < frames; ++i)
        out.insert(out.end(), frame.begin(), frame.end());
    out.push_back(0x3b);
    return out;
}

int gifWrite(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// An animation of `frames` flat frames of width x height, made by giflib.
Bytes gifAnimation(int width, int height, int frames)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gifWrite, &error);
    EXPECT_NE(gif, nullptr);
    GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    EGifSetGifVersion(gif, true);
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 1, 0, map), GIF_OK);
    std::vector<GifPixelType> row(size_t(width), 0);
    for (int frame = 0; frame < frames; ++frame) {
        std::fill(row.begin(), row.end(), GifPixelType(frame % 2));
        EXPECT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

enum class Outcome { Shown, Refused };

TEST(HostilePictureTest, EachPictureIsDecodedOrRefusedWithinItsBounds)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    struct Row {
        const char* why;
        Bytes file;
        Outcome outcome;
        long peakMiB = 300;
    };
    const Row rows[] = {
        // Every compressed text chunk was inflated and kept: 190 of 8 KB,
        // 1.5 MB of file, held 1.5 GB. Text says nothing we show.
        {"190 zTXt chunks of 8 MB each", pngWithChunks("zTXt", zTXt(), 190), Outcome::Shown},
        {"190 compressed iTXt chunks of 8 MB each", pngWithChunks("iTXt", iTXt(), 190), Outcome::Shown},
        // Once the rows were in, libpng inflated the rest of the stream to
        // find its end: 3.1 s for a 1x1 picture of a megabyte (1 GB of
        // zeros).
        {"a 1x1 PNG of 1 MB (1 GB inflated)", greyPngWithExtraData(1, 1, size_t(1) << 30), Outcome::Shown},
        // A valid progressive file may send each coefficient of each
        // component in passes of its own; every scan walks the picture.
        {"570 valid scans over 6 megapixels", jpeg(3000, 2000, everyCoefficientAlone(), true), Outcome::Refused},
        {"one scan repeated 3,000 times", repeatedScans(3000), Outcome::Refused},
        // libjpeg warned and painted the missing half grey.
        {"baseline data cut by the end marker", cutByMarker(), Outcome::Refused},
        // Coefficients of every block of three full components are held
        // until the last scan: six bytes a pixel on top of the picture's four.
        {"progressive 4:4:4 at 30 megapixels", jpeg(6000, 5000, shortProgression()), Outcome::Refused},
        // The screen was held as the canvas, a copy of it before the frame
        // and the frame pushed: 588 MB for 41 bytes at 49 megapixels. Here
        // 4 megapixels, 15 MB, must be held once (twice over the bound: the
        // decoder's own small allocations count too).
        {"41-byte GIF of a 4-megapixel screen", gifScreen(2000, 2000), Outcome::Shown, 31},
        // Each frame holds far more than its one pixel.
        {"60 MB of 1x1 GIF frames", gifOfTinyFrames(4'000'000), Outcome::Refused},
        // The screen's canvas is made whether or not anything is drawn on it:
        // 106 bytes named 30 megapixels, 120 MB and seconds of CPU zeroed
        // for one 8x8 frame.
        {"106-byte GIF of a 30-megapixel screen", fuzzerPicture("slow-screen-of-30-megapixels.gif"),
         Outcome::Refused},
        // Every frame is a whole canvas: a dozen 1x1 frames, 200 bytes, made
        // 190 MB.
        {"12 one-pixel frames on a 4-megapixel screen", gifOfTinyFrames(12, 2000, 2000), Outcome::Refused},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] { return long(ImageDecoder::decodeFrames(row.file).size()); });
        ASSERT_TRUE(cost.finished) << "killed after 8 s of CPU, or crashed";
        if (row.outcome == Outcome::Shown)
            EXPECT_EQ(cost.result, 1);
        else
            EXPECT_EQ(cost.result, 0);
        EXPECT_LT(cost.cpuSeconds, 1.0);
        EXPECT_LT(cost.peakGrowthMiB, row.peakMiB);
        std::printf("%s: %.2f s of CPU, %ld MB\n", row.why, cost.cpuSeconds, cost.peakGrowthMiB);
    }
}

// The bytes a GIF holds count the frame being read: as many one-pixel
// frames as the budget holds, each with its overhead (and the frame being
// read with its one index), decode whole; one frame more is refused. The
// files are made by giflib.
TEST(HostilePictureTest, AGifAtItsBudgetDecodesAndOneFrameMoreIsRefused)
{
    const int64_t perFrame = 4 + ImageDecoder::kFrameOverheadBytes;
    const int fitting = int((ImageDecoder::kMaxHeldBytes - 1) / perFrame);
    // The budget of bytes is the one met first: the pixels in all are far
    // below theirs.
    ASSERT_LT(fitting + 1, ImageDecoder::kGifPixelsFree);
    EXPECT_EQ(ImageDecoder::decodeFrames(gifAnimation(1, 1, fitting)).size(), size_t(fitting));
    EXPECT_TRUE(ImageDecoder::decodeFrames(gifAnimation(1, 1, fitting + 1)).empty());
}

TEST(HostilePictureTest, OrdinaryFilesOfTheSameKindsStillDecode)
{
    // The short progression and a baseline file decode, and so does a PNG
    // with one text chunk and one profile; the text changes no pixel.
    const Bytes progressive = jpeg(640, 480, shortProgression());
    const auto fromProgressive = ImageDecoder::decode(progressive);
    ASSERT_TRUE(fromProgressive);
    EXPECT_EQ(fromProgressive->width(), 640);
    const auto baseline = ImageDecoder::decode(jpeg(640, 480, {}));
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->height(), 480);

    const auto plain = ImageDecoder::decode(pngWithChunks("tEXt", {'a', 0, 'b'}, 0));
    const auto withText = ImageDecoder::decode(pngWithChunks("zTXt", zTXt(), 1));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(withText);
    EXPECT_EQ(withText->bytes(), plain->bytes());
    EXPECT_EQ(plain->pixel(3, 0), (Image::Pixel{40, 40, 40, 255}));

    // A GIF of the tiniest frames, a few hundred of them, as animations are.
    EXPECT_EQ(ImageDecoder::decodeFrames(gifOfTinyFrames(300)).size(), 300u);
}

// The bytes of a file laid in memory so that nothing past the first
// `readable` of them can be read: a reader that goes further faults.
class FencedBytes {
public:
    FencedBytes(const Bytes& file, size_t readable)
    {
        const size_t page = size_t(::sysconf(_SC_PAGESIZE));
        const size_t fence = (readable + page - 1) / page * page;
        m_size = fence + (file.size() - std::min(file.size(), readable) + page - 1) / page * page + page;
        m_base = static_cast<uint8_t*>(::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(m_base, MAP_FAILED);
        // The file starts where its readable part ends at the fence.
        m_start = fence - std::min(file.size(), readable);
        std::memcpy(m_base + m_start, file.data(), file.size());
        EXPECT_EQ(::mprotect(m_base + fence, m_size - fence, PROT_NONE), 0);
        m_bytes = {m_base + m_start, file.size()};
    }
    ~FencedBytes() { ::munmap(m_base, m_size); }
    FencedBytes(const FencedBytes&) = delete;
    FencedBytes& operator=(const FencedBytes&) = delete;
    std::span<const uint8_t> bytes() const { return m_bytes; }

private:
    uint8_t* m_base = nullptr;
    size_t m_size = 0, m_start = 0;
    std::span<const uint8_t> m_bytes;
};

// Past a picture at the cap, a gigabyte more of the stream took 10 s to
// inflate: the rows are read as before and what follows is never read.
// Every byte from 64 KB past the rows' last on is fenced off (the 64 KB
// leave room for the piece of data libpng asks for at once), a megabyte of
// stream past it.
TEST(HostilePictureTest, DataPastTheLastRowOfAPictureAtTheCapIsNeverInflated)
{
    size_t rowsEnd = 0;
    const Bytes file = greyPngWithExtraData(7071, 7071, size_t(1) << 30, &rowsEnd);
    const size_t slack = size_t(64) << 10;
    ASSERT_GT(file.size(), rowsEnd + slack + (size_t(512) << 10)) << "most of the file lies past the rows";
    const FencedBytes fenced(file, rowsEnd + slack);
    const auto cost = test_support::costInChild([&] {
        const auto image = Image::decodePng(fenced.bytes());
        return long(image && image->width() == 7071 && image->pixel(7070, 7070).a == 255 ? 1 : 0);
    }, 30);
    EXPECT_TRUE(cost.finished) << "read past the rows (or killed after 30 s of CPU)";
    EXPECT_EQ(cost.result, 1);
    std::printf("7071x7071 PNG of %zu bytes, rows ending at %zu: %.2f s of CPU\n", file.size(), rowsEnd,
                cost.cpuSeconds);
}

// Drawing a picture kept a premultiplied copy of it beside its pixels: at
// the cap, 389 MB for a picture of 200. Drawn, and drawn again at the same
// size (when the copy filtered to it is kept), it is still held once.
TEST(HostilePictureTest, APictureAtTheCapIsHeldOnceWhileDrawn)
{
    SKIP_COST_BOUNDS_UNDER_THREAD_SANITIZER();
    const uint32_t side = 7071;
    ASSERT_LE(int64_t(side) * side, ImageDecoder::kMaxPixels);
    struct Row {
        const char* why;
        Bytes file;
    };
    // Both are the colour (200, 100, 50) at half opacity.
    const Row rows[] = {
        {"16-bit RGBA, interlaced",
         interlacedPngOfOneColour(side, 16, 6, {200, 200, 100, 100, 50, 50, 128, 128}, {})},
        {"a palette with tRNS, interlaced",
         interlacedPngOfOneColour(side, 8, 3, {0}, {{"PLTE", {200, 100, 50}}, {"tRNS", {128}}})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const auto cost = test_support::costInChild([&] {
            const auto image = ui::UIImage::imageWithData(row.file);
            if (!image || image->size().width != side)
                return 0L;
            cairo_surface_t* canvas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 400, 400);
            cairo_t* cr = cairo_create(canvas);
            long wrong = 0;
            for (int time = 0; time < 2 && !wrong; ++time) {
                cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
                cairo_paint(cr);
                cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
                ui::drawImage(cr, *image, ui::Rect(0, 0, 400, 400));
                cairo_surface_flush(canvas);
                const uint32_t drawn
                    = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(canvas))[200 * 400 + 200];
                // Premultiplied: (100, 50, 25) at 128.
                const int expected[] = {128, 100, 50, 25};
                for (int c = 0; c < 4; ++c)
                    if (std::abs(int((drawn >> (24 - 8 * c)) & 0xff) - expected[c]) > 1)
                        wrong = long(drawn) + 2;
            }
            cairo_destroy(cr);
            cairo_surface_destroy(canvas);
            if (wrong)
                return wrong;
            return 1L;
        }, 30);
        ASSERT_TRUE(cost.finished) << "killed after 30 s of CPU, or crashed";
        EXPECT_EQ(cost.result, 1) << "else: drawn as 2 + its premultiplied ARGB";
        EXPECT_LT(cost.peakGrowthMiB, 300);
        std::printf("%s at the cap, drawn twice: %.2f s of CPU, %ld MB\n", row.why, cost.cpuSeconds, cost.peakGrowthMiB);
    }
}

TEST(HostilePictureTest, PicturesPastTheDecodedLimitAreNeverDecodedAgainPerLookup)
{
    // The shared cache, whose decoded memory holds 4 MB here; the screen is
    // 400 x 300.
    auto& cache = platform::ImageCache::shared();
    cache.clearMemory();
    cache.setMemoryLimits(16u << 20, 4u << 20);
    const ui::Rect screen = ui::mainScreenBounds();
    ui::setMainScreenBounds(ui::Rect(0, 0, 400, 300));
    struct Row {
        const char* why;
        const char* url;
        Bytes file;
        bool shown;
    };
    const Row rows[] = {
        // 16 MB decoded: kept at the screen's size, 400 x 200.
        {"a still picture of 2000 x 1000", "http://pictures.test/still.png", greyPng(2000, 1000), true},
        // Two frames of 8 MB each: refused, and the refusal kept.
        {"an animation of two 1000 x 1000 frames", "http://pictures.test/moving.gif", gifAnimation(1000, 1000, 2),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        cache.storeImage(row.url, row.file);
        const ui::UIImagePtr first = WebImage::cachedImage(row.url);
        const double before = test_support::threadCpuSeconds();
        const ui::UIImagePtr again = WebImage::cachedImage(row.url);
        const double lookup = test_support::threadCpuSeconds() - before;
        EXPECT_EQ(again, first) << "decoded again";
        EXPECT_EQ(bool(first), row.shown);
        // A lookup in memory takes microseconds; decoding the file, tens of
        // milliseconds at the least.
        EXPECT_LT(lookup, 0.01);
        if (first) {
            EXPECT_EQ(first->size().width, 400);
            EXPECT_EQ(first->size().height, 200);
        }
        EXPECT_LE(cache.decodedMemoryBytes(), size_t(4u << 20));
        cache.removeImageForKey(row.url);
    }
    cache.setMemoryLimits(16u << 20, 64u << 20);
    cache.clearMemory();
    ui::setMainScreenBounds(screen);
}

// An animation the cache cannot keep is refused with one line, however
// often it is looked up, even once its kept refusal is gone.
TEST(HostilePictureTest, AnAnimationPastTheDecodedLimitIsLoggedOnce)
{
    auto& cache = platform::ImageCache::shared();
    cache.clearMemory();
    cache.setMemoryLimits(16u << 20, 4u << 20);
    // An address of its own at each run: the log remembers the pictures it
    // told of for the whole process.
    static int run = 0;
    const std::string url = "http://pictures.test/moving-" + std::to_string(run++) + ".gif";
    cache.storeImage(url, gifAnimation(1000, 1000, 2));
    test_support::LogCapture log;
    for (int lookup = 0; lookup < 3; ++lookup) {
        EXPECT_FALSE(WebImage::cachedImage(url));
        cache.clearMemory();
    }
    EXPECT_EQ(log.count("picture " + url + " is refused: its 2 frames hold"), 1u) << log.text();
    cache.removeImageForKey(url);
    cache.setMemoryLimits(16u << 20, 64u << 20);
    cache.clearMemory();
}

TEST(HostilePictureTest, TheDecodedMemoryCountsWhatEachFrameHolds)
{
    // 300 frames of one pixel held 300 x 4 bytes in the count, and hundreds
    // of bytes each in fact.
    const auto folder = std::filesystem::temp_directory_path() / ("velmora-frames-" + std::to_string(::getpid()));
    platform::ImageCache cache(folder);
    const auto image = ui::UIImage::imageWithData(gifOfTinyFrames(300));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->images().size(), 300u);
    cache.storeDecoded("tiny", image);
    EXPECT_GE(cache.decodedMemoryBytes(), 300u * 200u);
    // A still picture counts its pixels.
    const size_t animation = cache.decodedMemoryBytes();
    cache.storeDecoded("still", ui::UIImage::withBitmap(Image(10, 10)));
    EXPECT_EQ(cache.decodedMemoryBytes() - animation, 400u);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

} // namespace
