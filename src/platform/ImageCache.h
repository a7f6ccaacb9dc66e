// The cache of downloaded pictures, keyed by their address: in memory and as
// files under Library/Caches/ImageCache of the app home, named by a stable
// digest of the key. Pictures are kept as their encoded bytes. It is also the
// web-image loader's downloader: a picture fetched by URL with the shared URL
// loader. Safe from any thread; completions of the clearing run on the main
// loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class ImageCache {
public:
    static ImageCache& shared();

    // A cache in another folder (tests).
    explicit ImageCache(std::filesystem::path folder);

    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // True when the bytes reached the disk too.
    bool storeImage(std::string_view key, std::vector<uint8_t> bytes);
    // From memory, else from disk (and kept in memory); nothing when absent.
    std::optional<std::vector<uint8_t>> imageForKey(std::string_view key);
    // Forgets the picture in memory and on disk.
    void removeImageForKey(std::string_view key);
    // One cache only: memory, or disk (a picture found there is kept in
    // memory too).
    std::optional<std::vector<uint8_t>> imageFromMemoryCacheForKey(std::string_view key) const;
    std::optional<std::vector<uint8_t>> imageFromDiskCacheForKey(std::string_view key);

    // Bytes of the pictures on disk.
    uint64_t getSize() const;
    // Empties the memory.
    void clearMemory();
    // Empties the folder on disk (the memory keeps what it holds), then runs
    // completion on the main loop.
    void clearDisk(std::function<void()> completion);

    std::filesystem::path pathForKey(std::string_view key) const;

    // Downloads the picture at url; completion gets its bytes when they are a
    // picture we can read (PNG, JPEG, GIF), nothing otherwise. It runs on the URL
    // loader's completion queue; nothing is cached here (the caller chooses
    // the key).
    using Downloaded = std::function<void(std::optional<std::vector<uint8_t>> bytes)>;
    static void downloadImage(const std::string& url, Downloaded completion);

private:
    ImageCache();
    std::filesystem::path folder() const;

    mutable std::mutex m_lock;
    mutable std::filesystem::path m_folder;
    std::map<std::string, std::vector<uint8_t>, std::less<>> m_memory;
};

} // namespace platform
