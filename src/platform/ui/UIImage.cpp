#include "platform/ui/UIImage.h"

#include "platform/Bundle.h"

#include <map>

namespace ui {

namespace {
std::map<std::string, UIImagePtr, std::less<>>& namedCache()
{
    static std::map<std::string, UIImagePtr, std::less<>> cache;
    return cache;
}
platform::Bundle* s_bundle = nullptr;
} // namespace

void UIImage::setBundle(platform::Bundle* bundle)
{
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
    if (auto dot = file.rfind('.'); dot != std::string::npos && dot + 1 < file.size() && file.find('/', dot) == std::string::npos)
        ext = {};
    // Pictures live at the top of the bundle or in its "images" folder.
    auto path = bundle().pathForResource(file, ext);
    if (!path)
        path = bundle().pathForResource("images/" + file, ext);
    if (!path)
        return nullptr;
    auto bitmap = platform::Image::readPng(*path);
    if (!bitmap)
        return nullptr;
    auto image = std::make_shared<const UIImage>(std::move(*bitmap), std::string(name));
    cache.emplace(std::string(name), image);
    return image;
}

UIImagePtr UIImage::imageWithContentsOfFile(const std::string& path)
{
    auto bitmap = platform::Image::readPng(path);
    if (!bitmap)
        return nullptr;
    std::string name = std::filesystem::path(path).filename().string();
    return std::make_shared<const UIImage>(std::move(*bitmap), name);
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
