// A small in-memory picture: 8-bit RGBA pixels with straight (not
// premultiplied) alpha, rows from the top, at scale factor 1 (one pixel per
// point). It reads and writes PNG through libpng, encodes JPEG through
// libjpeg-turbo, redraws itself at another
// size, fills with a colour and carries the caps of a stretchable image. A
// value type: copies share their pixels until one of them is changed, so a
// picture handed on is never copied whole. Any thread (one thread per object).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// A colour with components from 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

class Image {
public:
    struct Pixel {
        uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const Pixel&) const = default;
    };

    Image() = default;
    // Fully transparent; sizes below zero count as zero.
    Image(int width, int height);

    static std::optional<Image> decodePng(std::span<const uint8_t> bytes);
    static std::optional<Image> readPng(const std::filesystem::path& path);
    // Empty for an empty image.
    std::vector<uint8_t> encodePng() const;
    bool writePng(const std::filesystem::path& path) const;
    // Baseline JPEG at quality 1..100 (clamped), 4:2:0, alpha dropped; empty
    // for an empty image or when the encoder fails.
    std::vector<uint8_t> encodeJpeg(int quality) const;

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    // Outside the picture: a transparent pixel, and the write is dropped.
    Pixel pixel(int x, int y) const;
    void setPixel(int x, int y, Pixel value);
    // Width * height * 4 bytes, R G B A.
    const std::vector<uint8_t>& bytes() const;
    // The same bytes for a decoder to fill in place (this copy's own).
    uint8_t* mutableBytes();
    // Whether the two hold the same pixels in memory, not copies of them.
    bool sharesPixelsWith(const Image& other) const { return m_pixels && m_pixels == other.m_pixels; }

    // Every pixel set to the colour (components clamped to 0..1).
    void fill(const Color& color);
    // The picture drawn into a width x height rectangle, stretched to fill it
    // (the aspect ratio is not kept), with area averaging when shrinking and
    // bilinear filtering when enlarging, both over premultiplied alpha.
    Image scaled(int width, int height) const;
    // The same picture made smaller, area-averaged, taking this one's pixels
    // as its working memory (this picture is left empty): a picture at the
    // pixel cap is shrunk without a second copy of it, and its pixels are
    // filtered by cairo's optimised code rather than one at a time here.
    // Anything but a shrink on both axes, or pixels shared with another
    // copy, is scaled().
    Image shrunk(int width, int height) &&;

    // Stretch caps: the column after the left cap and the row after the top cap
    // are the ones that stretch; 0 and 0 for a plain image.
    Image stretchable(int leftCapWidth, int topCapHeight) const;
    int leftCapWidth() const { return m_leftCap; }
    int topCapHeight() const { return m_topCap; }

private:
    int m_width = 0;
    int m_height = 0;
    int m_leftCap = 0;
    int m_topCap = 0;
    // Gives this copy pixels of its own before it changes them.
    std::vector<uint8_t>& ownPixels();

    std::shared_ptr<std::vector<uint8_t>> m_pixels;
};

} // namespace platform
