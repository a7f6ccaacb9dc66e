#include "platform/Image.h"

#include "platform/Files.h"
#include "platform/ImageDecoder.h"

#include <cairo.h>
#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

uint8_t toByte(double component)
{
    return static_cast<uint8_t>(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

// For each destination index, the source indices and weights (summing to 1)
// that make it up along one axis.
struct Tap {
    int index;
    double weight;
};

std::vector<std::vector<Tap>> axisWeights(int source, int destination)
{
    std::vector<std::vector<Tap>> table(static_cast<size_t>(destination));
    double scale = static_cast<double>(source) / destination;
    for (int i = 0; i < destination; ++i) {
        auto& taps = table[static_cast<size_t>(i)];
        if (scale > 1.0) {
            // Shrinking: the average of the source area the pixel covers.
            double from = i * scale;
            double to = from + scale;
            for (int j = static_cast<int>(std::floor(from)); j < source && j < to; ++j) {
                double overlap = std::min<double>(j + 1, to) - std::max<double>(j, from);
                if (overlap > 0)
                    taps.push_back({j, overlap / scale});
            }
        } else {
            // Enlarging: linear between the two nearest pixel centres.
            double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
            int j = static_cast<int>(std::floor(centre));
            double f = centre - j;
            taps.push_back({j, 1.0 - f});
            if (f > 0 && j + 1 < source)
                taps.push_back({j + 1, f});
        }
    }
    return table;
}

} // namespace

Image::Image(int width, int height)
    : m_width(std::max(0, width))
    , m_height(std::max(0, height))
{
    if (m_width == 0 || m_height == 0)
        m_width = m_height = 0;
    else
        m_pixels = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0);
}

const std::vector<uint8_t>& Image::bytes() const
{
    static const std::vector<uint8_t> none;
    return m_pixels ? *m_pixels : none;
}

std::vector<uint8_t>& Image::ownPixels()
{
    if (!m_pixels)
        m_pixels = std::make_shared<std::vector<uint8_t>>();
    else if (m_pixels.use_count() > 1)
        m_pixels = std::make_shared<std::vector<uint8_t>>(*m_pixels);
    return *m_pixels;
}

uint8_t* Image::mutableBytes() { return ownPixels().data(); }

namespace {

struct PngSource {
    std::span<const uint8_t> bytes;
    size_t offset = 0;
    // Known once the header is read.
    png_uint_32 height = 0;
    bool interlaced = false;
    bool rowsDone = false;
};

// Once the last row of the last pass is in, libpng goes on inflating
// whatever IDAT data follows to find the stream's end, and a megabyte of
// it can inflate for seconds: the picture is whole, so nothing more is read.
void pngRead(png_structp png, png_bytep out, size_t wanted)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (source->height != 0
        && (source->interlaced ? png_get_current_pass_number(png) >= 7
                               : png_get_current_row_number(png) >= source->height)) {
        source->rowsDone = true;
        png_error(png, "the rows are read");
    }
    if (wanted > source->bytes.size() - source->offset)
        png_error(png, "truncated");
    std::memcpy(out, source->bytes.data() + source->offset, wanted);
    source->offset += wanted;
}

void pngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void pngWarn(png_structp, png_const_charp) {}

// Text and colour profiles say nothing we show, and libpng inflates and
// keeps every one of them (up to a thousand of 8 MB each): they are skipped
// unread, as are chunks libpng does not know.
constexpr png_byte kSkippedChunks[] = {'i', 'C', 'C', 'P', 0, 'i', 'T', 'X', 't', 0,
                                       't', 'E', 'X', 't', 0, 'z', 'T', 'X', 't', 0};

} // namespace

std::optional<Image> Image::decodePng(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    // The size the header states is weighed, and logged when refused, before
    // libpng reads it; libpng's own limits below stay for what it reads.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0 &&
        !ImageDecoder::sizeWithinCaps(png_get_uint_32(bytes.data() + 16), png_get_uint_32(bytes.data() + 20), bytes))
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngFail, pngWarn);
    if (!png)
        return std::nullopt;
    png_infop info = png_create_info_struct(png);
    PngSource source{bytes};
    // Declared before the jump target, so a jump back leaves them whole.
    Image image;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (source.rowsDone)
            return image;
        return std::nullopt;
    }
    png_set_read_fn(png, &source, pngRead);
    png_set_benign_errors(png, 1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks, int(sizeof kSkippedChunks / 5));
    // What is left to keep (palettes of suggestions, for one) is held to a
    // few chunks of bounded size.
    png_set_chunk_cache_max(png, 32);
    png_set_chunk_malloc_max(png, 1u << 20);
    // A corrupt or forged header must not make us allocate gigabytes: a
    // 16384-square 1-bit file compresses to 32 KB.
    png_set_user_limits(png, uint32_t(ImageDecoder::kMaxSide), uint32_t(ImageDecoder::kMaxSide));
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
    if (width == 0 || height == 0 || int64_t(width) * height > ImageDecoder::kMaxPixels) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    // Every kind of file comes out as 8-bit RGBA with straight alpha:
    // palettes and small greys widened, transparency made alpha, 16-bit
    // samples cut to their high byte as each row is read (within one step
    // of the exact value, and no row of 16-bit samples is kept).
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return std::nullopt;
    }
    image = Image(static_cast<int>(width), static_cast<int>(height));
    source.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    source.height = height;
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = image.mutableBytes() + size_t(y) * width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

std::optional<Image> Image::readPng(const std::filesystem::path& path)
{
    auto bytes = files::read(path);
    if (!bytes)
        return std::nullopt;
    return decodePng(*bytes);
}

std::vector<uint8_t> Image::encodePng() const
{
    if (empty())
        return {};
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(m_width);
    png.height = static_cast<png_uint_32>(m_height);
    png.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, bytes().data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, bytes().data(), 0, nullptr))
        return {};
    out.resize(size);
    return out;
}

std::vector<uint8_t> Image::encodeJpeg(int quality) const
{
    if (empty())
        return {};
    tjhandle encoder = tjInitCompress();
    if (!encoder)
        return {};
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int failed = tjCompress2(encoder, bytes().data(), m_width, 0, m_height, TJPF_RGBX, &jpeg, &size,
                                   TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_ACCURATEDCT);
    std::vector<uint8_t> out;
    if (!failed && jpeg)
        out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

bool Image::writePng(const std::filesystem::path& path) const
{
    auto bytes = encodePng();
    return !bytes.empty() && files::writeAtomic(path, std::span<const uint8_t>(bytes));
}

Image::Pixel Image::pixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return {};
    const uint8_t* p = &(*m_pixels)[(static_cast<size_t>(y) * m_width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Image::setPixel(int x, int y, Pixel value)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    uint8_t* p = &ownPixels()[(static_cast<size_t>(y) * m_width + x) * 4];
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

void Image::fill(const Color& color)
{
    const uint8_t rgba[4] = {toByte(color.red), toByte(color.green), toByte(color.blue), toByte(color.alpha)};
    std::vector<uint8_t>& pixels = ownPixels();
    for (size_t i = 0; i < pixels.size(); i += 4)
        std::memcpy(&pixels[i], rgba, 4);
}

Image Image::scaled(int width, int height) const
{
    Image out(width, height);
    if (out.empty() || empty())
        return out;

    // Premultiplied floats, so transparent pixels lend no colour to their
    // neighbours. One destination row at a time from the source rows it
    // takes, each filtered across first: a picture at the pixel cap is
    // shrunk with a few rows of working memory, not gigabytes.
    const size_t sw = static_cast<size_t>(m_width);
    const size_t dw = static_cast<size_t>(out.m_width), dh = static_cast<size_t>(out.m_height);
    const std::vector<uint8_t>& pixels = *m_pixels;
    auto across = axisWeights(m_width, out.m_width);
    auto down = axisWeights(m_height, out.m_height);

    // The last two source rows filtered across: consecutive destination rows
    // share their source rows.
    std::vector<double> filtered[2] = {std::vector<double>(dw * 4), std::vector<double>(dw * 4)};
    int filteredRow[2] = {-1, -1};
    int older = 0;
    std::vector<double> premultiplied(sw * 4);
    auto rowAcross = [&](int y) -> const std::vector<double>& {
        for (int i = 0; i < 2; ++i)
            if (filteredRow[i] == y)
                return filtered[i];
        const uint8_t* source = &pixels[static_cast<size_t>(y) * sw * 4];
        for (size_t i = 0; i < sw; ++i) {
            double a = source[i * 4 + 3] / 255.0;
            for (int c = 0; c < 3; ++c)
                premultiplied[i * 4 + c] = source[i * 4 + c] / 255.0 * a;
            premultiplied[i * 4 + 3] = a;
        }
        std::vector<double>& row = filtered[older];
        filteredRow[older] = y;
        older = 1 - older;
        std::fill(row.begin(), row.end(), 0.0);
        for (size_t x = 0; x < dw; ++x) {
            double* d = &row[x * 4];
            for (const Tap& t : across[x]) {
                const double* p = &premultiplied[static_cast<size_t>(t.index) * 4];
                for (int c = 0; c < 4; ++c)
                    d[c] += p[c] * t.weight;
            }
        }
        return row;
    };

    uint8_t* target = out.mutableBytes();
    std::vector<double> sums(dw * 4);
    for (size_t y = 0; y < dh; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        for (const Tap& t : down[y]) {
            const std::vector<double>& row = rowAcross(t.index);
            for (size_t i = 0; i < dw * 4; ++i)
                sums[i] += row[i] * t.weight;
        }
        for (size_t x = 0; x < dw; ++x) {
            const double* v = &sums[x * 4];
            uint8_t* p = &target[(y * dw + x) * 4];
            double a = v[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a > 0 ? toByte(v[c] / a) : 0;
            p[3] = toByte(a);
        }
    }
    return out;
}

Image Image::shrunk(int width, int height) &&
{
    const int stride = m_width * 4;
    if (empty() || width <= 0 || height <= 0 || width >= m_width || height >= m_height || m_pixels.use_count() > 1 ||
        cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, m_width) != stride)
        return scaled(width, height);
    // Read as cairo's 32-bit pixels, R G B A bytes are a, "r" = B, g, "b" = R:
    // the colour and alpha stay where they are, blue and red only change
    // names, so no pixel is reordered. Premultiplied in place, a band of rows
    // at a time: the colour (alpha ignored) through the alpha as a mask.
    uint8_t* data = m_pixels->data();
    constexpr int kBand = 64;
    cairo_surface_t* band = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, m_width, kBand);
    const int bandStride = cairo_image_surface_get_stride(band);
    for (int top = 0; top < m_height; top += kBand) {
        const int rows = std::min(kBand, m_height - top);
        uint8_t* first = data + size_t(top) * size_t(stride);
        cairo_surface_t* colour = cairo_image_surface_create_for_data(first, CAIRO_FORMAT_RGB24, m_width, rows, stride);
        cairo_surface_t* alpha = cairo_image_surface_create_for_data(first, CAIRO_FORMAT_ARGB32, m_width, rows, stride);
        cairo_t* cr = cairo_create(band);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, colour, 0, 0);
        cairo_mask_surface(cr, alpha, 0, 0);
        cairo_destroy(cr);
        cairo_surface_destroy(colour);
        cairo_surface_destroy(alpha);
        cairo_surface_flush(band);
        const uint8_t* premultiplied = cairo_image_surface_get_data(band);
        for (int y = 0; y < rows; ++y)
            std::memcpy(first + size_t(y) * size_t(stride), premultiplied + size_t(y) * size_t(bandStride), size_t(stride));
    }
    cairo_surface_destroy(band);

    cairo_surface_t* source = cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, m_width, m_height, stride);
    cairo_surface_t* small = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(small);
    cairo_scale(cr, double(width) / m_width, double(height) / m_height);
    cairo_set_source_surface(cr, source, 0, 0);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_flush(small);
    m_pixels.reset();
    m_width = m_height = m_leftCap = m_topCap = 0;

    Image out(width, height);
    uint8_t* target = out.mutableBytes();
    const uint8_t* shrunkData = cairo_image_surface_get_data(small);
    const int smallStride = cairo_image_surface_get_stride(small);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = shrunkData + size_t(y) * size_t(smallStride);
        uint8_t* to = target + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x, from += 4, to += 4) {
            const unsigned a = from[3];
            for (int c = 0; c < 3; ++c)
                to[c] = a == 0 ? 0 : uint8_t(std::min(255u, (from[c] * 255u + a / 2) / a));
            to[3] = uint8_t(a);
        }
    }
    cairo_surface_destroy(small);
    return out;
}

Image Image::stretchable(int leftCapWidth, int topCapHeight) const
{
    Image copy = *this;
    copy.m_leftCap = std::clamp(leftCapWidth, 0, m_width);
    copy.m_topCap = std::clamp(topCapHeight, 0, m_height);
    return copy;
}

} // namespace platform
