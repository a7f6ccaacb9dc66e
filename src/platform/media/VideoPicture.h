// One picture of a stream as its view shows it. Either pixels made for the
// view by the decoder, opaque 32-bit pixels in cairo's own layout (RGB24)
// showing a part of the stream's picture at the size it is drawn at, so
// that drawing them is a copy; or a picture handed in whole (the camera's
// preview, a test's), drawn the way views draw images. Immutable once made;
// made on any thread, drawn on the main one.
#pragma once

#include "platform/ui/UIImage.h"

#include <cstdint>
#include <memory>

namespace platform {

// Where a view draws its stream's pictures, in device pixels: the size the
// whole picture is drawn at and the part of that which shows (its clip),
// from the drawn picture's top left corner. Empty until the view has drawn.
struct VideoPlacement {
    double drawnWidth = 0, drawnHeight = 0;
    double shownX = 0, shownY = 0, shownWidth = 0, shownHeight = 0;

    bool empty() const { return drawnWidth <= 0 || drawnHeight <= 0 || shownWidth <= 0 || shownHeight <= 0; }
    bool operator==(const VideoPlacement&) const = default;
};

class VideoPicture;
using VideoPicturePtr = std::shared_ptr<const VideoPicture>;

class VideoPicture {
public:
    // A part of the stream's picture, in its own pixels.
    struct Part {
        int x = 0, y = 0, width = 0, height = 0;
        bool operator==(const Part&) const = default;
    };

    // Null for a null image.
    static VideoPicturePtr ofImage(ui::UIImagePtr image);
    // `pixels` holds height rows of width pixels, `stride` bytes apart, and
    // shows `part` of a picture of `streamWidth` x `streamHeight`.
    static VideoPicturePtr ofPixels(int streamWidth, int streamHeight, Part part, int width, int height, int stride,
                                    std::shared_ptr<uint8_t> pixels);

    // The stream's picture, whatever part of it the pixels show.
    ui::Size size() const { return m_stream; }
    // The picture handed in whole; null for pixels made for the view.
    const ui::UIImagePtr& image() const { return m_image; }
    const Part& part() const { return m_part; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int stride() const { return m_stride; }
    const uint8_t* pixels() const { return m_pixels.get(); }

private:
    VideoPicture() = default;

    ui::Size m_stream;
    ui::UIImagePtr m_image;
    Part m_part;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    std::shared_ptr<uint8_t> m_pixels;
};

} // namespace platform
