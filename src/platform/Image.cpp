#include "platform/Image.h"

#include "platform/Files.h"
#include "platform/ImageDecoder.h"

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
    , m_pixels(static_cast<size_t>(m_width) * static_cast<size_t>(m_height) * 4, 0)
{
    if (m_width == 0 || m_height == 0) {
        m_width = m_height = 0;
        m_pixels.clear();
    }
}

std::optional<Image> Image::decodePng(std::span<const uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()))
        return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    // A corrupt or forged header must not make us allocate gigabytes: a
    // 16384-square 1-bit file compresses to 32 KB.
    if (png.width == 0 || png.height == 0 || png.width > uint32_t(ImageDecoder::kMaxSide) ||
        png.height > uint32_t(ImageDecoder::kMaxSide) ||
        int64_t(png.width) * png.height > ImageDecoder::kMaxPixels) {
        png_image_free(&png);
        return std::nullopt;
    }
    Image image(static_cast<int>(png.width), static_cast<int>(png.height));
    if (!png_image_finish_read(&png, nullptr, image.m_pixels.data(), 0, nullptr)) {
        png_image_free(&png);
        return std::nullopt;
    }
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
    if (!png_image_write_to_memory(&png, nullptr, &size, 0, m_pixels.data(), 0, nullptr))
        return {};
    std::vector<uint8_t> out(size);
    if (!png_image_write_to_memory(&png, out.data(), &size, 0, m_pixels.data(), 0, nullptr))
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
    const int failed = tjCompress2(encoder, m_pixels.data(), m_width, 0, m_height, TJPF_RGBX, &jpeg, &size,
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
    const uint8_t* p = &m_pixels[(static_cast<size_t>(y) * m_width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

void Image::setPixel(int x, int y, Pixel value)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    uint8_t* p = &m_pixels[(static_cast<size_t>(y) * m_width + x) * 4];
    p[0] = value.r;
    p[1] = value.g;
    p[2] = value.b;
    p[3] = value.a;
}

void Image::fill(const Color& color)
{
    const uint8_t rgba[4] = {toByte(color.red), toByte(color.green), toByte(color.blue), toByte(color.alpha)};
    for (size_t i = 0; i < m_pixels.size(); i += 4)
        std::memcpy(&m_pixels[i], rgba, 4);
}

Image Image::scaled(int width, int height) const
{
    Image out(width, height);
    if (out.empty() || empty())
        return out;

    // Premultiplied floats, so transparent pixels lend no colour to their
    // neighbours.
    const size_t sw = static_cast<size_t>(m_width), sh = static_cast<size_t>(m_height);
    const size_t dw = static_cast<size_t>(out.m_width), dh = static_cast<size_t>(out.m_height);
    std::vector<double> source(sw * sh * 4);
    for (size_t i = 0; i < sw * sh; ++i) {
        double a = m_pixels[i * 4 + 3] / 255.0;
        for (int c = 0; c < 3; ++c)
            source[i * 4 + c] = m_pixels[i * 4 + c] / 255.0 * a;
        source[i * 4 + 3] = a;
    }

    auto across = axisWeights(m_width, out.m_width);
    auto down = axisWeights(m_height, out.m_height);

    std::vector<double> rows(dw * sh * 4, 0.0);
    for (size_t y = 0; y < sh; ++y) {
        for (size_t x = 0; x < dw; ++x) {
            double* d = &rows[(y * dw + x) * 4];
            for (const Tap& t : across[x]) {
                const double* s = &source[(y * sw + static_cast<size_t>(t.index)) * 4];
                for (int c = 0; c < 4; ++c)
                    d[c] += s[c] * t.weight;
            }
        }
    }
    for (size_t y = 0; y < dh; ++y) {
        for (size_t x = 0; x < dw; ++x) {
            double v[4] = {0, 0, 0, 0};
            for (const Tap& t : down[y]) {
                const double* s = &rows[(static_cast<size_t>(t.index) * dw + x) * 4];
                for (int c = 0; c < 4; ++c)
                    v[c] += s[c] * t.weight;
            }
            uint8_t* p = &out.m_pixels[(y * dw + x) * 4];
            double a = v[3];
            for (int c = 0; c < 3; ++c)
                p[c] = a > 0 ? toByte(v[c] / a) : 0;
            p[3] = toByte(a);
        }
    }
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
