// Draws a co-host's video frame into a view's picture: the phone's textured
// GL quad becomes a software renderer over the platform's image surface, the
// frame stretched over the whole viewport with bilinear filtering
// (libswscale). Frames arrive bottom row first, as GL textures take them, and
// are shown upright. Called on the main thread by the mic video view; the
// process-wide drawing state is set up once by initGLImaging.
#pragma once

#include "platform/Image.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// The largest frame side the renderer takes (GL_MAX_TEXTURE_SIZE's stand-in).
constexpr int kMaxImagingTextureSize = 4096;

void initGLImaging();

// Draws an RGB24 frame of frameWidth x frameHeight into `surface`, which
// becomes viewWidth x viewHeight. False (logged, surface untouched) before
// initGLImaging, for sizes out of range, or when `length` is not
// frameWidth x frameHeight x 3.
bool drawGLImagingFrame(int frameWidth, int frameHeight, const uint8_t* rgb, size_t length, int viewWidth,
                        int viewHeight, Image& surface);

} // namespace platform
