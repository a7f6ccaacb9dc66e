// Cairo drawing helpers the views share: pictures (stretched, with caps, or
// placed by content mode), filled and rounded rectangles. They draw into the
// context of the view being rendered; main thread only, like all drawing.
#pragma once

#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

#include <cstddef>
#include <cstdint>

typedef struct _cairo cairo_t;

namespace ui {

// The picture stretched over rect; a picture with caps keeps its cap
// columns and rows unstretched and stretches the one after each.
void drawImage(cairo_t* cr, const UIImage& image, Rect rect, double alpha = 1);
// The picture placed in bounds as the content mode says.
void drawImage(cairo_t* cr, const UIImage& image, Rect bounds, ContentMode mode, double alpha = 1);
// Pictures drawn at a size keep the copy filtered to it while they are drawn
// there again (whole-pixel moves included); one drawn too large for such a
// copy keeps the part of it that shows. All the copies together stay within
// this many bytes, the least recently drawn given up first.
constexpr size_t kFilteredPictureBudget = size_t(24) << 20;
size_t filteredPictureBytes();
// How many times a picture was filtered to a size (for tests).
uint64_t pictureFilterings();
// How many source pixels were filtered to draw pictures (for tests).
uint64_t picturePixelsFiltered();
// Opaque pixels in cairo's RGB24 layout (a video picture made for its
// view) drawn over rect. When rect is their size in device pixels (within
// half a pixel each way) and the drawing is not turned, they are copied as
// they are onto the whole pixels nearest rect, with no filter; otherwise
// filtered to it (counted with the filterings above). True when copied.
bool drawPixels(cairo_t* cr, const uint8_t* pixels, int width, int height, int stride, Rect rect);
// How many pictures were drawn as a plain copy of their pixels (for tests).
uint64_t picturesCopied();
// The rect a picture of that size takes in bounds under the content mode.
Rect imageRect(Size image, Rect bounds, ContentMode mode);
void roundedRectPath(cairo_t* cr, Rect rect, double radius);
void fillRect(cairo_t* cr, Rect rect, const Color& color);

} // namespace ui
