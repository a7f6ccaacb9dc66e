#include "platform/ImageCache.h"

#include "platform/AppHome.h"
#include "platform/ImageDecoder.h"
#include "platform/MainLoop.h"
#include "platform/URLLoader.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace platform {

namespace {

// FNV-1a: file names must not change between runs, which std::hash does not promise.
std::string digestName(std::string_view key)
{
    uint64_t hash = 1469598103934665603ULL;
    for (unsigned char c : key) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

} // namespace

ImageCache& ImageCache::shared()
{
    // Never destroyed: a download finishing on the loader's queue during exit
    // still stores into a live cache.
    static ImageCache* cache = new ImageCache();
    return *cache;
}

ImageCache::ImageCache() = default;

ImageCache::ImageCache(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
}

std::filesystem::path ImageCache::folder() const
{
    std::lock_guard lock(m_lock);
    if (m_folder.empty())
        m_folder = AppHome::library() / "Caches" / "ImageCache";
    return m_folder;
}

std::filesystem::path ImageCache::pathForKey(std::string_view key) const { return folder() / digestName(key); }

bool ImageCache::storeImage(std::string_view key, std::vector<uint8_t> bytes)
{
    const auto path = pathForKey(key);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto temp = path;
    temp += ".part";
    bool written = false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        written = static_cast<bool>(out);
    }
    if (written) {
        std::filesystem::rename(temp, path, ec);
        written = !ec;
    }
    if (!written)
        std::filesystem::remove(temp, ec);
    std::lock_guard lock(m_lock);
    m_memory.insert_or_assign(std::string(key), std::move(bytes));
    return written;
}

std::optional<std::vector<uint8_t>> ImageCache::imageForKey(std::string_view key)
{
    if (auto bytes = imageFromMemoryCacheForKey(key))
        return bytes;
    return imageFromDiskCacheForKey(key);
}

std::optional<std::vector<uint8_t>> ImageCache::imageFromMemoryCacheForKey(std::string_view key) const
{
    std::lock_guard lock(m_lock);
    if (auto it = m_memory.find(key); it != m_memory.end())
        return it->second;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ImageCache::imageFromDiskCacheForKey(std::string_view key)
{
    std::ifstream in(pathForKey(key), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::lock_guard lock(m_lock);
    m_memory.insert_or_assign(std::string(key), bytes);
    return bytes;
}

void ImageCache::removeImageForKey(std::string_view key)
{
    const auto path = pathForKey(key);
    {
        std::lock_guard lock(m_lock);
        if (auto it = m_memory.find(key); it != m_memory.end())
            m_memory.erase(it);
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

uint64_t ImageCache::getSize() const
{
    uint64_t total = 0;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError))
            total += it->file_size(sizeError);
    }
    return total;
}

void ImageCache::clearMemory()
{
    std::lock_guard lock(m_lock);
    m_memory.clear();
}

void ImageCache::clearDisk(std::function<void()> completion)
{
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    if (completion)
        MainLoop::main().post(std::move(completion));
}

void ImageCache::downloadImage(const std::string& url, Downloaded completion)
{
    if (url.empty()) {
        if (completion)
            completion(std::nullopt);
        return;
    }
    URLLoader::shared().dataTask(url, [completion = std::move(completion)](std::optional<std::vector<uint8_t>> data) {
        if (!completion)
            return;
        if (data && !ImageDecoder::decodeFrames(*data).empty())
            completion(std::move(data));
        else
            completion(std::nullopt);
    });
}

} // namespace platform
