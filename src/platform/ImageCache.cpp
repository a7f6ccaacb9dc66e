#include "platform/ImageCache.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/ImageDecoder.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/RefusalLog.h"
#include "platform/URLLoader.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UIKitBase.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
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

// What each memory holds at most unless told otherwise: the pictures of a
// few screens.
constexpr size_t kEncodedLimit = 16u << 20;
constexpr size_t kDecodedLimit = 64u << 20;

// A refusal's share of the memory, so that refusals are bounded too.
constexpr size_t kRefusalCost = 256;

} // namespace

size_t ImageCache::decodedCost(const ui::UIImage& image)
{
    // Frames share pixels with the picture (its first frame) and may share
    // them with each other: each buffer counts once. A frame's records and
    // the allocator's share come to far more than a tiny frame's pixels.
    std::set<const uint8_t*> counted;
    size_t bytes = 0;
    auto count = [&](const platform::Image& bitmap) {
        if (!bitmap.empty() && counted.insert(bitmap.bytes().data()).second)
            bytes += bitmap.bytes().size();
    };
    count(image.bitmap());
    for (const auto& frame : image.images()) {
        bytes += size_t(ImageDecoder::kFrameOverheadBytes);
        if (frame)
            count(frame->bitmap());
    }
    return bytes;
}

template <class Value> const Value* ImageCache::Lru<Value>::find(std::string_view key)
{
    auto it = byKey.find(key);
    if (it == byKey.end())
        return nullptr;
    order.splice(order.begin(), order, it->second);
    return &it->second->value;
}

template <class Value> void ImageCache::Lru<Value>::put(std::string_view key, Value value, size_t entryCost)
{
    erase(key);
    // One picture past the whole limit would only push out every other.
    if (entryCost > limit)
        return;
    order.push_front(Entry{std::string(key), std::move(value), entryCost});
    byKey.emplace(std::string(key), order.begin());
    cost += entryCost;
    trim();
}

template <class Value> void ImageCache::Lru<Value>::erase(std::string_view key)
{
    auto it = byKey.find(key);
    if (it == byKey.end())
        return;
    cost -= it->second->cost;
    order.erase(it->second);
    byKey.erase(it);
}

template <class Value> void ImageCache::Lru<Value>::clear()
{
    order.clear();
    byKey.clear();
    cost = 0;
}

template <class Value> void ImageCache::Lru<Value>::trim()
{
    while (cost > limit && !order.empty()) {
        cost -= order.back().cost;
        byKey.erase(order.back().key);
        order.pop_back();
    }
}

ImageCache& ImageCache::shared()
{
    // Never destroyed: a download finishing on the loader's queue during exit
    // still stores into a live cache.
    static ImageCache* cache = new ImageCache();
    return *cache;
}

ImageCache::ImageCache() : ImageCache(std::filesystem::path()) { m_home.emplace(); }

ImageCache::ImageCache(std::filesystem::path folder)
    : m_folder(std::move(folder))
{
    m_memory.limit = kEncodedLimit;
    m_decoded.limit = kDecodedLimit;
}

void ImageCache::storeDecoded(std::string_view key, std::shared_ptr<const ui::UIImage> image)
{
    if (!image)
        return;
    const size_t cost = decodedCost(*image);
    std::lock_guard lock(m_lock);
    m_decoded.put(key, std::move(image), cost);
}

std::shared_ptr<const ui::UIImage> ImageCache::decodedForKey(std::string_view key)
{
    std::lock_guard lock(m_lock);
    const auto* found = m_decoded.find(key);
    return found ? *found : nullptr;
}

void ImageCache::storeRefusal(std::string_view key)
{
    std::lock_guard lock(m_lock);
    m_decoded.put(key, nullptr, kRefusalCost + key.size());
}

std::optional<std::shared_ptr<const ui::UIImage>> ImageCache::lookupDecoded(std::string_view key)
{
    std::lock_guard lock(m_lock);
    const auto* found = m_decoded.find(key);
    if (!found)
        return std::nullopt;
    return *found;
}

size_t ImageCache::decodedMemoryLimit() const
{
    std::lock_guard lock(m_lock);
    return m_decoded.limit;
}

void ImageCache::setMemoryLimits(size_t encodedBytes, size_t decodedBytes)
{
    std::lock_guard lock(m_lock);
    m_memory.limit = encodedBytes;
    m_decoded.limit = decodedBytes;
    m_memory.trim();
    m_decoded.trim();
}

size_t ImageCache::encodedMemoryBytes() const
{
    std::lock_guard lock(m_lock);
    return m_memory.cost;
}

size_t ImageCache::decodedMemoryBytes() const
{
    std::lock_guard lock(m_lock);
    return m_decoded.cost;
}

std::filesystem::path ImageCache::folder() const
{
    std::lock_guard lock(m_lock);
    // The shared cache's folder is the home's as it is now: pictures keyed by
    // address stay in memory, whichever home they were stored in.
    if (m_home) {
        if (auto folder = m_home->moved([] { return AppHome::library() / "Caches" / "ImageCache"; }))
            m_folder = std::move(*folder);
    }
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
    m_decoded.erase(key);
    const size_t size = bytes.size();
    m_memory.put(key, std::move(bytes), size);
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
    // Looking refreshes the entry's place in the memory.
    if (const auto* bytes = m_memory.find(key))
        return *bytes;
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> ImageCache::imageFromDiskCacheForKey(std::string_view key)
{
    auto bytes = files::read(pathForKey(key));
    if (!bytes)
        return std::nullopt;
    std::lock_guard lock(m_lock);
    m_memory.put(key, *bytes, bytes->size());
    return bytes;
}

void ImageCache::removeImageForKey(std::string_view key)
{
    const auto path = pathForKey(key);
    {
        std::lock_guard lock(m_lock);
        m_memory.erase(key);
        m_decoded.erase(key);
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
    m_decoded.clear();
}

void ImageCache::clearDisk(std::function<void()> completion)
{
    std::error_code ec;
    std::filesystem::remove_all(folder(), ec);
    // The caller's completion keeps the rule its caller gave it.
    if (completion)
        MainLoop::main().post(sessionFree(std::move(completion)));
}

std::shared_ptr<const ui::UIImage> ImageCache::keep(std::string_view key, std::vector<ImageDecoder::Frame> frames)
{
    if (frames.empty())
        return nullptr;
    // A picture decoded once is kept decoded: showing it again costs
    // nothing. One past the memory's whole limit could not be kept, and
    // would be decoded again at every lookup: a still picture is kept at the
    // largest size it is drawn at, the screen's, shrunk in place of its own
    // pixels, and one that still does not fit (an animation of many large
    // frames) is refused, and the refusal kept instead.
    const size_t limit = decodedMemoryLimit();
    const ui::Rect screen = ui::mainScreenBounds();
    Image& first = frames.front().image;
    if (frames.size() == 1 && first.bytes().size() > limit && !screen.isEmpty()) {
        const double fit = std::min({1.0, screen.width() / first.width(), screen.height() / first.height()});
        const int width = std::max(1, int(std::lround(first.width() * fit)));
        const int height = std::max(1, int(std::lround(first.height() * fit)));
        if (fit < 1.0)
            first = std::move(first).shrunk(width, height);
    }
    const size_t frameCount = frames.size();
    auto image = ui::UIImage::withFrames(std::move(frames), std::string(key));
    if (const size_t cost = decodedCost(*image); cost > limit) {
        // Once for each picture, though the kept refusal may be pushed out
        // and the picture decoded again.
        static RefusalLog refusals;
        if (refusals.firstRefusalOf(key))
            VLOG_WARN("picture %.*s is refused: its %zu frames hold %zu bytes decoded, past the %zu the cache keeps",
                      int(key.size()), key.data(), frameCount, cost, limit);
        storeRefusal(key);
        return nullptr;
    }
    storeDecoded(key, image);
    return image;
}

std::shared_ptr<const ui::UIImage> ImageCache::pictureForKey(std::string_view key, Look look)
{
    if (key.empty())
        return nullptr;
    if (auto known = lookupDecoded(key)) {
        // The disk is asked for its own: a picture kept in memory is its
        // answer only while the file is there.
        std::error_code ec;
        if (look != Look::Disk || std::filesystem::exists(pathForKey(key), ec))
            return *known;
        if (!*known)
            return nullptr;
    }
    std::optional<std::vector<uint8_t>> bytes;
    if (look != Look::Disk)
        bytes = imageFromMemoryCacheForKey(key);
    if (!bytes && look != Look::Memory)
        bytes = imageFromDiskCacheForKey(key);
    return bytes ? keep(key, ImageDecoder::decodeFrames(*bytes)) : nullptr;
}

void ImageCache::picture(const std::string& url, bool retryFailed, PictureReady done)
{
    if (auto cached = pictureForKey(url))
        return done(std::move(cached));
    if (url.empty() || (!retryFailed && m_failed.contains(url)))
        return done(nullptr);
    auto& waiting = m_waiting[url];
    waiting.push_back(std::move(done));
    if (waiting.size() > 1)
        return;
    // A cache gone while a download runs hears nothing of it (the shared one
    // never goes; a test's does).
    URLLoader::shared().dataTask(url, m_scope.bind([this, url](std::optional<std::vector<uint8_t>> data) {
        // Decoded and kept on the loader's queue; the bytes are kept only
        // when they are a picture.
        std::shared_ptr<const ui::UIImage> image;
        auto frames = data ? ImageDecoder::decodeFrames(*data) : std::vector<ImageDecoder::Frame>();
        if (!frames.empty()) {
            storeImage(url, std::move(*data));
            image = keep(url, std::move(frames));
        }
        MainLoop::main().post(m_scope.bind([this, url, image] {
            if (image)
                m_failed.erase(url);
            else
                m_failed.insert(url);
            auto node = m_waiting.extract(url);
            if (node.empty())
                return;
            for (auto& ready : node.mapped())
                if (ready)
                    ready(image);
        }));
    }));
}

void ImageCache::forgetFailedURLs() { m_failed.clear(); }

} // namespace platform
