#include "platform/ImageDecoder.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/RefusalLog.h"

#include <gif_lib.h>

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace platform {

namespace {

bool startsWith(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> magic)
{
    return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// libjpeg reports fatal errors through error_exit, which must not return;
// we jump back to the decoder. Data it finds corrupt is only a warning to
// libjpeg, which goes on and paints what is missing grey; for us such a file
// is broken, and decoding stops at the first such warning. The progress
// hook holds the number of scans and the blocks they walk. Which cap stopped
// it, if any, is noted for the log.
struct JpegErrors {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    std::optional<ImageDecoder::Cap> cap;
    int scansCounted = 0;
    int64_t scanBlocks = 0;
};

JpegErrors& jpegErrorsOf(j_common_ptr info) { return *reinterpret_cast<JpegErrors*>(info->err); }

void jpegFatal(j_common_ptr info)
{
    // With no backing store, libjpeg fails so when its memory would pass
    // what the budget leaves it.
    const int code = info->err->msg_code;
    if (code == JERR_NO_BACKING_STORE || code == JERR_OUT_OF_MEMORY)
        jpegErrorsOf(info).cap = ImageDecoder::Cap::HeldBytes;
    std::longjmp(jpegErrorsOf(info).jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_TOO_MUCH_DATA:
        std::longjmp(jpegErrorsOf(info).jump, 1);
    default:
        break;
    }
}

// Called as each row of a scan is read, so a scan is counted as its header
// comes, before any of its blocks is walked.
void jpegProgress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    JpegErrors& errors = jpegErrorsOf(info);
    if (decompress->input_scan_number > ImageDecoder::kMaxJpegScans) {
        errors.cap = ImageDecoder::Cap::JpegScans;
        std::longjmp(errors.jump, 1);
    }
    if (decompress->input_scan_number <= errors.scansCounted)
        return;
    errors.scansCounted = decompress->input_scan_number;
    for (int c = 0; c < decompress->comps_in_scan; ++c) {
        const jpeg_component_info* component = decompress->cur_comp_info[c];
        errors.scanBlocks += int64_t(component->width_in_blocks) * component->height_in_blocks;
    }
    if (errors.scanBlocks > ImageDecoder::kMaxJpegScanBlocks) {
        errors.cap = ImageDecoder::Cap::JpegScanBlocks;
        std::longjmp(errors.jump, 1);
    }
}

struct GifSource {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
};

int gifRead(GifFileType* gif, GifByteType* out, int wanted)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    const size_t left = source->bytes.size() - source->offset;
    const size_t n = std::min(left, static_cast<size_t>(std::max(wanted, 0)));
    std::memcpy(out, source->bytes.data() + source->offset, n);
    source->offset += n;
    return static_cast<int>(n);
}

uint32_t bigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Whether the chunks after the signature run whole up to the end chunk.
bool pngIsWhole(std::span<const uint8_t> bytes)
{
    size_t offset = 8;
    while (offset + 12 <= bytes.size()) {
        const uint64_t length = bigEndian32(&bytes[offset]);
        if (std::memcmp(&bytes[offset + 4], "IEND", 4) == 0)
            return true;
        offset += 12 + length;
    }
    return false;
}

// Browsers show frames that ask for 0 or 10 ms for 100 ms, as files made for
// them expect; honouring the figure would spin the animation.
constexpr std::chrono::milliseconds kShortestGifDelay{20};
constexpr std::chrono::milliseconds kDefaultGifDelay{100};

std::atomic<uint64_t> g_decodings{0};

// What each cap says of a picture it refuses, beside the memory of the
// pictures it refused: one case a cap, so a cap added without its own is a
// compiler warning here, never a log out of step with the enum.
struct CapRefusals {
    std::string reason;
    RefusalLog log{ImageDecoder::kRefusalLinesEvery};
};

CapRefusals& refusalsOf(ImageDecoder::Cap cap)
{
    using D = ImageDecoder;
    switch (cap) {
    case D::Cap::Side: {
        static CapRefusals side{"a side past " + std::to_string(D::kMaxSide) + " pixels"};
        return side;
    }
    case D::Cap::Pixels: {
        static CapRefusals pixels{"past " + std::to_string(D::kMaxPixels) + " pixels"};
        return pixels;
    }
    case D::Cap::GifFramePixels: {
        static CapRefusals gifFramePixels{"its frames past the pixels a GIF of its size may hold (" +
                                          std::to_string(D::kGifPixelsFree) + " and " +
                                          std::to_string(D::kGifPixelsPerByte) + " a byte, " +
                                          std::to_string(D::kMaxPixels) + " at most)"};
        return gifFramePixels;
    }
    case D::Cap::HeldBytes: {
        static CapRefusals heldBytes{"decoding it would hold past " + std::to_string(D::kMaxHeldBytes) + " bytes"};
        return heldBytes;
    }
    case D::Cap::JpegScans: {
        static CapRefusals jpegScans{"a progressive JPEG of more than " + std::to_string(D::kMaxJpegScans) +
                                     " scans"};
        return jpegScans;
    }
    case D::Cap::JpegScanBlocks: {
        static CapRefusals jpegScanBlocks{"a JPEG whose scans walk past " + std::to_string(D::kMaxJpegScanBlocks) +
                                          " blocks"};
        return jpegScanBlocks;
    }
    }
    static CapRefusals other{"past a cap"};
    return other;
}

} // namespace

void ImageDecoder::logRefusal(Cap cap, std::span<const uint8_t> bytes, int64_t width, int64_t height)
{
    CapRefusals& refusals = refusalsOf(cap);
    const uint64_t count = refusals.log.toTell(bytes);
    if (!count)
        return;
    VLOG_WARN("a picture of %lld x %lld pixels (%zu bytes) is refused: %s; refusal %llu of this cap, one line "
              "each %llu",
              static_cast<long long>(width), static_cast<long long>(height), bytes.size(), refusals.reason.c_str(),
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(kRefusalLinesEvery));
}

bool ImageDecoder::sizeWithinCaps(int64_t width, int64_t height, std::span<const uint8_t> bytes)
{
    if (width > kMaxSide || height > kMaxSide) {
        logRefusal(Cap::Side, bytes, width, height);
        return false;
    }
    if (width * height > kMaxPixels) {
        logRefusal(Cap::Pixels, bytes, width, height);
        return false;
    }
    return true;
}

ImageDecoder::Format ImageDecoder::sniff(std::span<const uint8_t> bytes)
{
    if (startsWith(bytes, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}))
        return Format::Png;
    if (startsWith(bytes, {0xff, 0xd8, 0xff}))
        return Format::Jpeg;
    if (startsWith(bytes, {'G', 'I', 'F', '8'}))
        return Format::Gif;
    return Format::Unknown;
}

uint64_t ImageDecoder::decodings() { return g_decodings.load(); }

std::vector<ImageDecoder::Frame> ImageDecoder::decodeFrames(std::span<const uint8_t> bytes)
{
    ++g_decodings;
    std::optional<Image> still;
    switch (sniff(bytes)) {
    case Format::Png:
        // libpng reads a file cut after its pixel data without a word.
        if (pngIsWhole(bytes))
            still = Image::decodePng(bytes);
        break;
    case Format::Jpeg:
        still = decodeJpeg(bytes);
        break;
    case Format::Gif:
        return decodeGif(bytes);
    case Format::Unknown:
        break;
    }
    std::vector<Frame> frames;
    if (still)
        frames.push_back({std::move(*still), std::chrono::milliseconds(0)});
    return frames;
}

std::optional<Image> ImageDecoder::decode(std::span<const uint8_t> bytes)
{
    auto frames = decodeFrames(bytes);
    if (frames.empty())
        return std::nullopt;
    return std::move(frames.front().image);
}

std::optional<Image> ImageDecoder::read(const std::filesystem::path& path)
{
    auto bytes = files::read(path);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

std::optional<Image> ImageDecoder::decodeAtLeast(std::span<const uint8_t> bytes, int side)
{
    if (sniff(bytes) != Format::Jpeg)
        return decode(bytes);
    ++g_decodings;
    return decodeJpeg(bytes, side);
}

std::optional<Image> ImageDecoder::decodeJpeg(std::span<const uint8_t> bytes, int side)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegMessage;
    // Declared before the jump target, so a jump back leaves it whole.
    Image image;
    if (setjmp(errors.jump)) {
        if (errors.cap)
            logRefusal(*errors.cap, bytes, info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    errors.progress.progress_monitor = jpegProgress;
    info.progress = &errors.progress;
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        !sizeWithinCaps(info.image_width, info.image_height, bytes)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // The smallest of 1/8, 1/4, 1/2 and 1 that keeps the short side at
    // least side pixels.
    unsigned denominator = side > 0 ? 8 : 1;
    const unsigned shortSide = std::min(info.image_width, info.image_height);
    while (denominator > 1 && shortSide / denominator < unsigned(side))
        denominator /= 2;
    info.scale_num = 1;
    info.scale_denom = denominator;
    // Grey, YCbCr and RGB files all come out as RGBA; CMYK ones fail here.
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(&info);
    // libjpeg's own memory gets what the picture leaves of the budget; with
    // no backing store, a file that needs more fails before its coefficient
    // arrays are allocated.
    const int64_t pictureBytes = int64_t(info.output_width) * info.output_height * 4;
    info.mem->max_memory_to_use = long(kMaxHeldBytes - pictureBytes);
    jpeg_start_decompress(&info);
    image = Image(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
    uint8_t* pixels = image.mutableBytes();
    const size_t stride = static_cast<size_t>(info.output_width) * 4;
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = pixels + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return image;
}

std::vector<ImageDecoder::Frame> ImageDecoder::decodeGif(std::span<const uint8_t> bytes)
{
    GifSource source{bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, gifRead, &error);
    if (!gif)
        return {};
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> closer(gif, [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    // The canvas is as large as the screen, so the screen is held to the cap
    // before anything else: a 70-byte file can name a screen of a gigabyte.
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || !sizeWithinCaps(gif->SWidth, gif->SHeight, bytes))
        return {};
    // Frames are read one record at a time (not slurped), so that a frame
    // is checked against the screen before its pixels are allocated. Each is
    // drawn onto a canvas of the screen's size, which then becomes the frame
    // itself: the canvas of the next frame is made when that frame comes,
    // from where the last one's disposal says it starts (transparent, or a
    // frame so far with one rectangle cleared). So no more than the frames
    // and one canvas are ever held, and a still picture is held once.
    struct Start {
        int frame = -1;  // transparent when no frame
        bool clear = false;
        int left = 0, top = 0, width = 0, height = 0;
    };
    Start start;
    const int64_t screenBytes = int64_t(gif->SWidth) * gif->SHeight * 4;
    std::vector<Frame> frames;
    int64_t pixels = 0;
    GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifPixelType> raster;
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &record) == GIF_ERROR)
            return {};
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                return {};
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
                DGifExtensionToGCB(block[0], block + 1, &control);
            while (block)
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                    return {};
        } else if (record == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                return {};
            // giflib keeps a record of every frame read, grown by one each
            // time (a copy of them all when the allocator cannot grow it in
            // place); reading frame by frame, we need none of them.
            GifFreeSavedImages(gif);
            gif->ImageCount = 0;
            const GifImageDesc& desc = gif->Image;
            pixels += int64_t(gif->SWidth) * gif->SHeight;
            if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > gif->SWidth || desc.Height > gif->SHeight)
                return {};
            if (pixels > kMaxPixels || pixels > kGifPixelsFree + kGifPixelsPerByte * int64_t(bytes.size())) {
                logRefusal(Cap::GifFramePixels, bytes, gif->SWidth, gif->SHeight);
                return {};
            }
            // Held once this frame is read: every frame with this one, each
            // with its overhead, and the frame's indices.
            const int64_t held = int64_t(frames.size() + 1) * (screenBytes + kFrameOverheadBytes) +
                                 int64_t(desc.Width) * desc.Height;
            if (held > kMaxHeldBytes) {
                logRefusal(Cap::HeldBytes, bytes, gif->SWidth, gif->SHeight);
                return {};
            }
            raster.assign(size_t(desc.Width) * size_t(desc.Height), 0);
            // Interlaced rows come in four passes.
            const int starts[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            const int passes = desc.Interlace ? 4 : 1;
            for (int pass = 0; pass < passes; ++pass) {
                const int step = desc.Interlace ? steps[pass] : 1;
                for (int y = desc.Interlace ? starts[pass] : 0; y < desc.Height; y += step)
                    if (DGifGetLine(gif, &raster[size_t(y) * size_t(desc.Width)], desc.Width) == GIF_ERROR)
                        return {};
            }
            Image canvas = start.frame < 0 ? Image(gif->SWidth, gif->SHeight) : frames[size_t(start.frame)].image;
            if (start.clear)
                for (int y = 0; y < start.height; ++y)
                    for (int x = 0; x < start.width; ++x)
                        canvas.setPixel(start.left + x, start.top + y, {});
            const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            for (int y = 0; colours && y < desc.Height; ++y) {
                for (int x = 0; x < desc.Width; ++x) {
                    const int index = raster[size_t(y) * size_t(desc.Width) + size_t(x)];
                    if (index == control.TransparentColor || index >= colours->ColorCount)
                        continue;
                    const GifColorType& c = colours->Colors[index];
                    canvas.setPixel(desc.Left + x, desc.Top + y, {c.Red, c.Green, c.Blue, 255});
                }
            }
            std::chrono::milliseconds delay(control.DelayTime * 10);
            if (delay < kShortestGifDelay)
                delay = kDefaultGifDelay;
            frames.push_back({std::move(canvas), delay});
            // Restoring to what was there before the frame keeps the start
            // this frame had.
            if (control.DisposalMode == DISPOSE_BACKGROUND)
                start = Start{int(frames.size() - 1), true, desc.Left, desc.Top, desc.Width, desc.Height};
            else if (control.DisposalMode != DISPOSE_PREVIOUS)
                start = Start{int(frames.size() - 1)};
            // A control block speaks for the one frame after it.
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return frames;
}

} // namespace platform
