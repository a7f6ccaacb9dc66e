/*
 * Builds shared pictures from names, files, bytes or ready bitmaps. Named lookups go through the
 * cache, then the bundle, then the same decoding path that files and raw bytes take, ending in
 * withFrames. A picture with several frames holds each as its own UIImage beside a list of
 * seconds, index for index. Failures come back as a null pointer.
 */
#include "platform/ui/UIImage.h"

#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/ImageDecoder.h"

#include <map>
#include <numeric>

namespace ui {

namespace {
// The transparent comparator lets find() take a string_view without building a string.
std::map<std::string, UIImagePtr, std::less<>>& namedCache()
{
    static std::map<std::string, UIImagePtr, std::less<>> cache;
    return cache;
}
platform::Bundle* s_bundle = nullptr;
} // namespace

void UIImage::setBundle(platform::Bundle* bundle)
{
    // The pointer is kept, not owned, so the bundle has to outlive its use here. Cached names
    // belong to the former bundle and are dropped.
    s_bundle = bundle;
    namedCache().clear();
}

platform::Bundle& UIImage::bundle() { return s_bundle ? *s_bundle : platform::Bundle::main(); }

UIImagePtr UIImage::imageNamed(std::string_view name)
{
    if (name.empty())
        return nullptr;
    auto& cache = namedCache();
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    std::string file(name);
    std::string_view ext = "png";
    // An extension counts only if something follows the dot and no slash does: "icon.gif" is taken
    // as given, while "v1.2/icon" and "icon." are looked up as png.
    if (auto dot = file.rfind('.'); dot != std::string::npos && dot + 1 < file.size() && file.find('/', dot) == std::string::npos)
        ext = {};
    // Pictures live at the top of the bundle or in its "images" folder.
    auto path = bundle().pathForResource(file, ext);
    if (!path)
        path = bundle().pathForResource("images/" + file, ext);
    if (!path)
        return nullptr;
    auto bytes = platform::files::read(*path);
    auto image = bytes ? imageWithData(*bytes, std::string(name)) : nullptr;
    // Only successes are cached, so a missing or unreadable picture is looked for again on the
    // next call.
    if (image)
        cache.emplace(std::string(name), image);
    return image;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path)
{
    auto bytes = platform::files::read(path);
    if (!bytes)
        return nullptr;
    return imageWithData(*bytes, std::filesystem::path(path).filename().string());
}

UIImagePtr UIImage::imageWithData(std::span<const uint8_t> bytes, std::string name)
{
    return withFrames(platform::ImageDecoder::decodeFrames(bytes), std::move(name));
}

UIImagePtr UIImage::withFrames(std::vector<platform::ImageDecoder::Frame> frames, std::string name)
{
    if (frames.empty())
        return nullptr;
    // The first bitmap is copied, because the loop below moves it out of its frame. A single frame
    // leaves m_images empty, which marks a still picture.
    auto image = std::make_shared<UIImage>(frames.front().image, name);
    if (frames.size() > 1) {
        for (auto& frame : frames) {
            image->m_images.push_back(std::make_shared<const UIImage>(std::move(frame.image), name));
            image->m_frameDurations.push_back(std::chrono::duration<double>(frame.delay).count());
        }
    }
    return image;
}

UIImagePtr UIImage::animatedImageWithImages(std::vector<UIImagePtr> images, double duration)
{
    // Nulls go before the time is shared out: three entries with one null over 1 second give two
    // frames of 0.5 each.
    std::erase(images, nullptr);
    if (images.empty())
        return nullptr;
    auto image = std::make_shared<UIImage>(images.front()->bitmap(), images.front()->name());
    // The count is needed here, so this comes before the list is moved away. A negative duration
    // counts as zero.
    image->m_frameDurations.assign(images.size(), std::max(duration, 0.0) / double(images.size()));
    image->m_images = std::move(images);
    return image;
}

double UIImage::duration() const
{
    return std::accumulate(m_frameDurations.begin(), m_frameDurations.end(), 0.0);
}

UIImagePtr UIImage::withBitmap(platform::Image bitmap, std::string name)
{
    return std::make_shared<const UIImage>(std::move(bitmap), std::move(name));
}

void UIImage::clearNamedCache() { namedCache().clear(); }

UIImagePtr UIImage::stretchable(int leftCapWidth, int topCapHeight) const
{
    return std::make_shared<const UIImage>(m_bitmap.stretchable(leftCapWidth, topCapHeight), m_name);
}

} // namespace ui
