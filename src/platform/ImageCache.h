// The cache of downloaded pictures, keyed by their address: in memory and as
// files under Library/Caches/ImageCache of the app home, named by a stable
// digest of the key. Memory keeps the encoded bytes and, apart, the decoded
// pictures, each bounded by bytes: the least recently used go first.
//
// It is the one owner of a picture by address: asked for the picture of an
// address, it answers from the decoded memory, else decodes the bytes in
// memory or on disk, else downloads them with the shared URL loader (once,
// however many ask meanwhile), and decodes each file once, keeping what it
// decoded for every later asker. Views only show what it gives. Safe from
// any thread, but for picture(), main thread only; completions run on the
// main loop. The shared cache's folder follows the home: asked after the home
// was set again (a test's home, the shell's next case), it keeps and finds
// files in the new home's folder.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/HomeFollower.h"
#include "platform/ImageDecoder.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui {
class UIImage;
}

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

    // Decoded pictures in memory, by key (storing the bytes of a key again
    // forgets its decoded picture).
    void storeDecoded(std::string_view key, std::shared_ptr<const ui::UIImage> image);
    std::shared_ptr<const ui::UIImage> decodedForKey(std::string_view key);
    // A picture the decoded memory cannot keep, remembered so that no lookup
    // decodes it again until new bytes are stored for the key; it takes a
    // little of the memory and goes like a picture.
    void storeRefusal(std::string_view key);
    // The decoded picture of a key: nothing when the memory does not know
    // the key, a null picture when it was refused.
    std::optional<std::shared_ptr<const ui::UIImage>> lookupDecoded(std::string_view key);
    // The most each memory holds: encoded bytes, and decoded pictures (four
    // bytes a pixel, each pixel buffer once, and each frame of an animation
    // its records besides); past it the least recently used go.
    void setMemoryLimits(size_t encodedBytes, size_t decodedBytes);
    size_t decodedMemoryLimit() const;
    // What a decoded picture counts against that limit.
    static size_t decodedCost(const ui::UIImage& image);
    size_t encodedMemoryBytes() const;
    size_t decodedMemoryBytes() const;

    // The picture of an address when the cache has a readable one: the one
    // decoded picture kept for it, else its bytes from memory or disk (as
    // asked) decoded and kept. Nothing when absent, unreadable or refused.
    enum class Look { Memory, Disk, Anywhere };
    std::shared_ptr<const ui::UIImage> pictureForKey(std::string_view key, Look look = Look::Anywhere);
    // The picture of an address, from the cache at once, else downloaded:
    // one download for all who ask while it runs, decoded once on the
    // loader's queue, its bytes and its picture kept. An address that gave no
    // picture is not downloaded again unless retryFailed. done runs on the
    // main loop (at once when the cache has the picture), with nullptr when
    // there is none. Main thread only.
    using PictureReady = std::function<void(std::shared_ptr<const ui::UIImage>)>;
    void picture(const std::string& url, bool retryFailed, PictureReady done);
    // Forgets which addresses gave no picture.
    void forgetFailedURLs();

    // Bytes of the pictures on disk.
    uint64_t getSize() const;
    // Empties the memory.
    void clearMemory();
    // Empties the folder on disk (the memory keeps what it holds), then runs
    // completion on the main loop.
    void clearDisk(std::function<void()> completion);

    std::filesystem::path pathForKey(std::string_view key) const;

private:
    ImageCache();
    std::filesystem::path folder() const;
    // Keeps a file's decoded frames as the picture of key, made fit to be
    // kept (see the definition); nullptr when there are none or the picture
    // is refused.
    std::shared_ptr<const ui::UIImage> keep(std::string_view key, std::vector<ImageDecoder::Frame> frames);
    // Whoever waits for a download, by address (main thread only).
    std::map<std::string, std::vector<PictureReady>, std::less<>> m_waiting;
    std::set<std::string, std::less<>> m_failed;

    // A memory of values by key, least recently used last, bounded by cost.
    template <class Value> struct Lru {
        struct Entry {
            std::string key;
            Value value;
            size_t cost = 0;
        };
        std::list<Entry> order;  // most recently used first
        std::map<std::string, typename std::list<Entry>::iterator, std::less<>> byKey;
        size_t cost = 0;
        size_t limit = 0;
        const Value* find(std::string_view key);
        void put(std::string_view key, Value value, size_t cost);
        void erase(std::string_view key);
        void clear();
        void trim();
    };

    mutable std::mutex m_lock;
    mutable std::filesystem::path m_folder;
    mutable std::optional<HomeFollower> m_home; // the shared cache's: its folder follows the home
    mutable Lru<std::vector<uint8_t>> m_memory;
    Lru<std::shared_ptr<const ui::UIImage>> m_decoded;
    // Pictures are public data: a log-out drops no download's answer.
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
