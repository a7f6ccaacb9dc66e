#include "platform/ImageDecoder.h"

#include "platform/Files.h"

#include <gif_lib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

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
// we jump back to the decoder. A missing end of file is only a warning to
// libjpeg (it pads the picture with grey); for us it is a broken file.
struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool truncated = false;
};

void jpegFatal(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

void jpegMessage(j_common_ptr info, int level)
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    if (level < 0 && errors->manager.msg_code == JWRN_JPEG_EOF)
        errors->truncated = true;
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

} // namespace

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

std::vector<ImageDecoder::Frame> ImageDecoder::decodeFrames(std::span<const uint8_t> bytes)
{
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

std::optional<Image> ImageDecoder::decodeJpeg(std::span<const uint8_t> bytes)
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegFatal;
    errors.manager.emit_message = jpegMessage;
    // Declared before the jump target, so a jump back leaves it whole.
    Image image;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || info.image_width == 0 || info.image_height == 0 ||
        info.image_width > kMaxSide || info.image_height > kMaxSide ||
        int64_t(info.image_width) * info.image_height > kMaxPixels) {
        jpeg_destroy_decompress(&info);
        return std::nullopt;
    }
    // Grey, YCbCr and RGB files all come out as RGBA; CMYK ones fail here.
    info.out_color_space = JCS_EXT_RGBA;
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
    if (errors.truncated)
        return std::nullopt;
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
    if (gif->SWidth <= 0 || gif->SHeight <= 0 || gif->SWidth > kMaxSide || gif->SHeight > kMaxSide ||
        int64_t(gif->SWidth) * gif->SHeight > kMaxPixels)
        return {};
    // Frames are read one record at a time (not slurped), so that a frame
    // is checked against the screen before its pixels are allocated. They
    // are drawn onto a canvas of the screen's size that starts transparent;
    // each frame's disposal says what the next one starts from.
    Image canvas(gif->SWidth, gif->SHeight);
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
            const GifImageDesc& desc = gif->Image;
            pixels += int64_t(gif->SWidth) * gif->SHeight;
            if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > gif->SWidth || desc.Height > gif->SHeight ||
                pixels > kMaxPixels)
                return {};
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
            const ColorMapObject* colours = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
            const Image before = canvas;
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
            frames.push_back({canvas, delay});
            if (control.DisposalMode == DISPOSE_BACKGROUND) {
                for (int y = 0; y < desc.Height; ++y)
                    for (int x = 0; x < desc.Width; ++x)
                        canvas.setPixel(desc.Left + x, desc.Top + y, {});
            } else if (control.DisposalMode == DISPOSE_PREVIOUS) {
                canvas = before;
            }
            // A control block speaks for the one frame after it.
            control = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
        }
    } while (record != TERMINATE_RECORD_TYPE);
    return frames;
}

} // namespace platform
