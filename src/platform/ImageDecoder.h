// The one reader of picture files: PNG through libpng, JPEG (baseline and
// progressive) through libjpeg-turbo and GIF through giflib, told apart by
// their first bytes. A GIF gives every frame, composed as a viewer shows it,
// with its delay. A truncated or corrupt file gives nothing, never a partial
// picture. Stateless; any thread.
#pragma once

#include "platform/Image.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace platform {

class ImageDecoder {
public:
    enum class Format { Unknown, Png, Jpeg, Gif };

    struct Frame {
        Image image;
        // How long the frame stays before the next; zero for a still picture.
        std::chrono::milliseconds delay{0};
    };

    static Format sniff(std::span<const uint8_t> bytes);

    // Every frame in order (one for PNG and JPEG); empty when the bytes are
    // not a whole picture of a known format.
    static std::vector<Frame> decodeFrames(std::span<const uint8_t> bytes);
    // The first frame.
    static std::optional<Image> decode(std::span<const uint8_t> bytes);
    // The first frame, under the same caps, no smaller than side pixels on
    // its short side where the format decodes smaller for less (a JPEG at a
    // half, a quarter or an eighth of its size: the picture's own size is
    // what the caps on sides, pixels and scans weigh, its pixels are held
    // only at the size decoded); other formats at their own size.
    static std::optional<Image> decodeAtLeast(std::span<const uint8_t> bytes, int side);
    static std::optional<Image> read(const std::filesystem::path& path);
    // Whether a picture that states width x height keeps within kMaxSide and
    // kMaxPixels; the bytes of one past them are logged (see Cap).
    static bool sizeWithinCaps(int64_t width, int64_t height, std::span<const uint8_t> bytes);
    // How many files were decoded since the program started (for tests).
    static uint64_t decodings();

    // A picture is refused past this many pixels a side, or past this many
    // pixels in all (a GIF: over all its frames), so a forged header cannot
    // make us allocate gigabytes. The largest a user takes pass: a phone's
    // 48-megapixel photo (8064 x 6048, 48.8 million pixels) decodes in 0.6 s
    // under the address sanitizer, a 12-megapixel one in 0.1 s.
    static constexpr int kMaxSide = 16384;
    static constexpr int64_t kMaxPixels = 50'000'000;
    // A GIF's frames are each a canvas of the whole screen, however little
    // of it they draw, so a few bytes could name tens of megapixels of
    // them. Their pixels in all are held to a screenful of 2048 x 2048 and
    // 4,096 more a byte of the file, more than any LZW code draws: the
    // cost of a GIF grows with its size. Measured as the tests build this
    // (address sanitizer, giflib as Debian builds it): past 11.2 KB of file
    // kMaxPixels is met first, so only small files of many frames meet this.
    // ffmpeg 5.1 writes a frame that changes nothing in 25 bytes (room for
    // 102,400 pixels): a still of colour bars held 10 s at 10 frames a
    // second, 480 x 270, is 11 KB, 26 % of its budget (30 s: 56 %; 800 x
    // 600: 44 %); a flat 480 x 270 colour for 30 s, 9.8 KB, 88 %; 15 s of a
    // moving test picture at 480 x 270 and 15 a second (225 frames, 2.4 MB,
    // 29 megapixels) uses 0.3 % and decodes in 0.53 s holding 130 MB. What
    // it refuses of such making: a flat screen past about 320 x 320 whose
    // frames nearly all change nothing, as a cursor blinking 10 s on a blank
    // 640 x 480 (6.2 KB naming 31 megapixels, 124 MB held once drawn). The
    // hostile file it stops: 185 bytes of 11 one-pixel frames on a 2048 x
    // 2048 screen decode to 46 megapixels, 200 MB, in 0.18 s without it; 35
    // bytes naming one 7000 x 7000 frame, 212 MB. Refused, 21 MB and 2 MB.
    static constexpr int64_t kGifPixelsFree = int64_t(2048) * 2048;
    static constexpr int64_t kGifPixelsPerByte = 4096;
    // Nor may decoding hold more than this many bytes at once: the pixels of
    // every frame and of the canvas they are drawn on, the decoder's own
    // working memory (a progressive JPEG keeps every coefficient until its
    // last scan), and what each frame holds besides its pixels. A
    // 12-megapixel progressive photo (colour sampled at a half, as cameras
    // write it) holds about 85 MB and a 6000 x 6000 one about 250 MB, both
    // decoded; a 48-megapixel progressive one would hold 340 MB whole and
    // is refused, though its thumbnail, decoded at an eighth, passes (a
    // baseline one holds little more than its pixels).
    static constexpr int64_t kMaxHeldBytes = int64_t(256) << 20;
    // Counted for each frame on top of its pixels: the frame's records here
    // and as a picture of the kit (with its name, and the drawing surface
    // made when it shows), and the allocator's share.
    static constexpr int64_t kFrameOverheadBytes = 8192;
    // A progressive JPEG of more scans is refused: each scan walks the whole
    // picture, and a valid file may send each coefficient apart in many
    // passes. Measured as the tests build this (libjpeg-turbo 2.1.5 as
    // Debian builds it): cjpeg -progressive writes 10 scans (6 in grey); a
    // 12-megapixel photo so written (4032 x 3024, 1.9 MB) decodes in 0.22 s
    // holding 94 MB. libjpeg-turbo's own tools write no more than 100 (a
    // longer scan script is "too many scans" to jpegtran and cjpeg): the
    // same photo rewritten by jpegtran in 100 takes 0.29 s and 94 MB. The
    // hostile file it stops: 2,000 valid scans over 12 megapixels (504 KB)
    // took 2.95 s without it, over 36 megapixels (1.4 MB) 8.1 s and 273 MB;
    // refused at the 101st scan, 0.28 s and 0.86 s.
    static constexpr int kMaxJpegScans = 100;
    // Nor may its scans walk more blocks of 8 x 8 in all than this (each
    // scan walks every block of the components it codes): a thumbnail is
    // decoded at an eighth, so a picture at kMaxPixels holds little and
    // the memory cap lets it through, and its 100 scans walked 78 million
    // blocks, 1.4 s of CPU, from a file of 120 KB. The largest ordinary
    // walk: a 12-megapixel photo in libjpeg-turbo's 100 scans walks 14.7
    // million blocks at colour sampled at a half, 20.6 million at full
    // colour; cjpeg's 10 scans of a 48-megapixel one walk about 6 million.
    // At the bound a forged file costs 0.4 to 0.6 s.
    static constexpr int64_t kMaxJpegScanBlocks = int64_t(24) << 20;

    // The caps above: a picture refused by one is logged with the cap and
    // the size it states, the same bytes once however often they are shown,
    // and distinct pictures refused by one cap once for every
    // kRefusalLinesEvery (with their count), so a feed of hundreds of forged
    // pictures leaves a few lines. A corrupt or cut file is no cap's and is
    // not logged.
    enum class Cap { Side, Pixels, GifFramePixels, HeldBytes, JpegScans, JpegScanBlocks };
    // A chat or gift list shows a few dozen pictures a screen: a screenful
    // of forged ones leaves a line or two, and the first is always told.
    static constexpr uint64_t kRefusalLinesEvery = 64;
    static void logRefusal(Cap cap, std::span<const uint8_t> bytes, int64_t width, int64_t height);

private:
    // side > 0: scaled down by libjpeg while it keeps side pixels on the
    // short side.
    static std::optional<Image> decodeJpeg(std::span<const uint8_t> bytes, int side = 0);
    static std::vector<Frame> decodeGif(std::span<const uint8_t> bytes);
};

} // namespace platform
