/*
 * Turns the picture into premultiplied floats, blurs that plane in place by rows and then columns,
 * and finishes in one loop over the pixels that saturates, tints, mixes in the untouched original
 * by the mask and writes straight-alpha bytes. Working premultiplied lets the blur and every mix
 * be plain weighted sums. The order matters: the tint lies over the saturated colours and so is
 * not saturated itself, and the alpha is divided out only at the very end.
 */
#include "platform/ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::ImageEffects {

namespace {

// Premultiplied channels in floating point, so transparent edges do not darken.
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<float> px; // r, g, b, a per pixel

    // No bounds check: x and y must lie inside the plane. In a plane 10 wide, (3, 2) is pixel 23,
    // so its red is at px[92].
    float* at(int x, int y) { return &px[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

Plane premultiplied(const Image& image)
{
    Plane plane{image.width(), image.height(), {}};
    plane.px.resize(size_t(plane.width) * size_t(plane.height) * 4);
    const auto& bytes = image.bytes();
    for (size_t i = 0; i < bytes.size(); i += 4) {
        const float a = bytes[i + 3] / 255.0f;
        plane.px[i] = bytes[i] / 255.0f * a;
        plane.px[i + 1] = bytes[i + 1] / 255.0f * a;
        plane.px[i + 2] = bytes[i + 2] / 255.0f * a;
        plane.px[i + 3] = a;
    }
    return plane;
}

// One box pass of an odd kernel along rows or columns, edges extended; a
// running sum keeps it linear in the picture's size whatever the radius.
void boxPass(Plane& plane, int kernel, bool rows)
{
    const int half = kernel / 2;
    const int outer = rows ? plane.height : plane.width;
    const int inner = rows ? plane.width : plane.height;
    // The plane is overwritten as the pass goes, so each row or column is read from this copy;
    // otherwise the sum would take in pixels already blurred.
    std::vector<float> line(size_t(inner) * 4);
    for (int o = 0; o < outer; ++o) {
        auto pixel = [&](int i) { return rows ? plane.at(i, o) : plane.at(o, i); };
        for (int i = 0; i < inner; ++i)
            std::copy_n(pixel(i), 4, &line[size_t(i) * 4]);
        auto src = [&](int i) { return &line[size_t(std::clamp(i, 0, inner - 1)) * 4]; };
        float sum[4] = {0, 0, 0, 0};
        // The window centred on pixel 0. With a kernel of 5 it covers -2 to 2, and the clamp in
        // src counts the edge pixel three times.
        for (int k = -half; k <= half; ++k)
            for (int c = 0; c < 4; ++c)
                sum[c] += src(k)[c];
        for (int i = 0; i < inner; ++i) {
            float* out = pixel(i);
            for (int c = 0; c < 4; ++c)
                out[c] = sum[c] / float(kernel);
            const float* leaving = src(i - half);
            const float* entering = src(i + half + 1);
            for (int c = 0; c < 4; ++c)
                sum[c] += entering[c] - leaving[c];
        }
    }
}

uint8_t toByte(float v)
{
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

} // namespace

Image applyBlur(const Image& image, double radius, std::optional<Color> tint, double saturationDeltaFactor,
                const Image* mask)
{
    if (image.empty())
        return Image();
    Plane plane = premultiplied(image);
    // The radius of a gaussian met by three boxes of this odd size.
    if (radius > 0.1) {
        // A radius of 10 gives floor(19.3) = 19; a radius of 2 gives 4, made 5 so that the box has
        // a centre pixel and the picture does not shift. A radius of 0.2 gives 0, made 1, which
        // changes nothing.
        int kernel = int(std::floor(radius * 3.0 * std::sqrt(2.0 * M_PI) / 4.0 + 0.5));
        if (kernel % 2 != 1)
            kernel += 1;
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(plane, kernel, true);
            boxPass(plane, kernel, false);
        }
    }
    const bool saturate = std::abs(saturationDeltaFactor - 1.0) > 1e-4;
    const float s = float(saturationDeltaFactor);
    // An empty mask counts as none, so the effect covers the whole picture. Once stretched, the
    // mask shares the picture's pixel index i.
    std::optional<Image> stretchedMask;
    if (mask && !mask->empty())
        stretchedMask = (mask->width() == image.width() && mask->height() == image.height())
            ? *mask
            : mask->scaled(image.width(), image.height());

    Image out(image.width(), image.height());
    uint8_t* dst = out.mutableBytes();
    const auto& original = image.bytes();
    for (size_t i = 0, n = plane.px.size(); i < n; i += 4) {
        float r = plane.px[i], g = plane.px[i + 1], b = plane.px[i + 2], a = plane.px[i + 3];
        if (saturate) {
            // Rec. 709 luminance stays; the distance from it is scaled.
            const float lum = 0.2126f * r + 0.7152f * g + 0.0722f * b;
            r = lum + s * (r - lum);
            g = lum + s * (g - lum);
            b = lum + s * (b - lum);
        }
        // Source-over: the tint's straight colour is multiplied by its alpha here. It also fills
        // transparent pixels: a tint of alpha 0.5 over alpha 0 leaves 0.5.
        if (tint && tint->alpha > 0) {
            const float ta = float(std::clamp(tint->alpha, 0.0, 1.0));
            r = float(tint->red) * ta + r * (1 - ta);
            g = float(tint->green) * ta + g * (1 - ta);
            b = float(tint->blue) * ta + b * (1 - ta);
            a = ta + a * (1 - ta);
        }
        // A premultiplied channel cannot exceed its alpha; a saturation factor above 1 can push it
        // past that or below zero.
        r = std::clamp(r, 0.0f, a);
        g = std::clamp(g, 0.0f, a);
        b = std::clamp(b, 0.0f, a);
        // Under the mask's coverage the effect, elsewhere the original.
        const float cover = stretchedMask ? stretchedMask->bytes()[i + 3] / 255.0f : 1.0f;
        const float oa = original[i + 3] / 255.0f;
        const float fr = r * cover + original[i] / 255.0f * oa * (1 - cover);
        const float fg = g * cover + original[i + 1] / 255.0f * oa * (1 - cover);
        const float fb = b * cover + original[i + 2] / 255.0f * oa * (1 - cover);
        const float fa = a * cover + oa * (1 - cover);
        // Nothing visible is left, and dividing by this alpha below would be a division by zero.
        if (fa <= 0) {
            dst[i] = dst[i + 1] = dst[i + 2] = dst[i + 3] = 0;
            continue;
        }
        dst[i] = toByte(fr / fa);
        dst[i + 1] = toByte(fg / fa);
        dst[i + 2] = toByte(fb / fa);
        dst[i + 3] = toByte(fa);
    }
    return out;
}

} // namespace platform::ImageEffects
