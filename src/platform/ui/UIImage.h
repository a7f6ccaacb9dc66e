// A picture as views hold it: the pixels, the name it was loaded by (shown by
// dumpTree) and its stretch caps; an animated picture (a GIF, or frames put
// together) also holds its frames, each with how long it shows. Images are
// shared, immutable once made; the named-image cache is main-thread only.
#pragma once

#include "platform/Bundle.h"
#include "platform/Image.h"
#include "platform/ImageDecoder.h"
#include "platform/ui/UIKitBase.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class UIImage;
using UIImagePtr = std::shared_ptr<const UIImage>;

class UIImage {
public:
    UIImage(platform::Image bitmap, std::string name = {}) : m_bitmap(std::move(bitmap)), m_name(std::move(name)) {}

    // "<name>.png" of the main bundle (or the name as given when it has an
    // extension: PNG, JPEG or GIF), kept in the named-image cache; nothing
    // for an empty name or a missing or unreadable file.
    static UIImagePtr imageNamed(std::string_view name);
    // The file at path, not cached; nothing when missing or unreadable.
    static UIImagePtr imageWithContentsOfFile(const std::string& path);
    // A picture file's bytes (PNG, JPEG, GIF); a GIF of several frames gives
    // an animated image. Nothing when the bytes are not a whole picture.
    static UIImagePtr imageWithData(std::span<const uint8_t> bytes, std::string name = {});
    // The decoded frames of a file as one picture (animated when several);
    // nothing without frames.
    static UIImagePtr withFrames(std::vector<platform::ImageDecoder::Frame> frames, std::string name = {});
    // The frames shown for duration seconds in all, each for an equal share;
    // the image itself looks like the first. Nothing without frames.
    static UIImagePtr animatedImageWithImages(std::vector<UIImagePtr> images, double duration);
    static UIImagePtr withBitmap(platform::Image bitmap, std::string name = {});
    // Forgets the named-image cache (tests that swap the bundle).
    static void clearNamedCache();
    // The bundle imageNamed reads (the main bundle unless set; tests point
    // it at their fixtures). Clears the cache.
    static void setBundle(platform::Bundle* bundle);
    static platform::Bundle& bundle();

    const platform::Image& bitmap() const { return m_bitmap; }
    const std::string& name() const { return m_name; }
    Size size() const { return Size{double(m_bitmap.width()), double(m_bitmap.height())}; }
    // A copy with stretch caps.
    UIImagePtr stretchable(int leftCapWidth, int topCapHeight) const;

    // The frames of an animated image (empty for a still one), and the
    // seconds each shows; duration() is their sum.
    const std::vector<UIImagePtr>& images() const { return m_images; }
    const std::vector<double>& frameDurations() const { return m_frameDurations; }
    double duration() const;

    // The pixels as cairo draws them (premultiplied), made at the first draw
    // and kept with the picture. Main thread only. A picture too large for
    // a second copy of it is drawn without it, from its pixels a tile at a
    // time.
    cairo_surface_t* drawingSurface() const;
    // The picture as it was last filtered to a size on screen, kept by the
    // drawing helpers so that drawing it there again is a copy. Main thread
    // only.
    struct Filtered;
    std::shared_ptr<Filtered>& filteredCopy() const { return m_filtered; }

private:
    platform::Image m_bitmap;
    std::string m_name;
    std::vector<UIImagePtr> m_images;
    std::vector<double> m_frameDurations;
    mutable std::shared_ptr<cairo_surface_t> m_surface;
    mutable std::shared_ptr<Filtered> m_filtered;
};

} // namespace ui
