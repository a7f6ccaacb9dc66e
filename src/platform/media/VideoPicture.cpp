/*
 * Builds pictures through two factories that fill every field before handing out a pointer to
 * const. A whole image leaves pixels null and stride 0; pixels leave the image null.
 */
#include "platform/media/VideoPicture.h"

namespace platform {

VideoPicturePtr VideoPicture::ofImage(ui::UIImagePtr image)
{
    if (!image)
        return nullptr;
    // The constructor is private, which std::make_shared could not reach.
    auto picture = std::shared_ptr<VideoPicture>(new VideoPicture);
    picture->m_stream = image->size();
    picture->m_part = {0, 0, int(picture->m_stream.width), int(picture->m_stream.height)};
    picture->m_width = picture->m_part.width;
    picture->m_height = picture->m_part.height;
    // Moved last, since the size is read from image above.
    picture->m_image = std::move(image);
    return picture;
}

VideoPicturePtr VideoPicture::ofPixels(int streamWidth, int streamHeight, Part part, int width, int height,
                                       int stride, std::shared_ptr<uint8_t> pixels)
{
    auto picture = std::shared_ptr<VideoPicture>(new VideoPicture);
    picture->m_stream = ui::Size{double(streamWidth), double(streamHeight)};
    picture->m_part = part;
    picture->m_width = width;
    picture->m_height = height;
    picture->m_stride = stride;
    picture->m_pixels = std::move(pixels);
    return picture;
}

} // namespace platform
