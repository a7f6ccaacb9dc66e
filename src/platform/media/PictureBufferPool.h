// Pixel buffers of one size, handed out again once every holder has let go:
// a stream's pictures cycle through a few buffers instead of a fresh one
// each. The buffers are not cleared: the taker writes every byte. One thread
// takes (the decoder's); a buffer may be let go on any thread, the pool
// itself gone or not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace platform {

class PictureBufferPool : public std::enable_shared_from_this<PictureBufferPool> {
public:
    // The slot's newest picture, the one the main thread is drawing and the
    // one being written: more than that free means pictures are being
    // dropped unseen, and their buffers go.
    static constexpr size_t kKeptFree = 3;
    // Rows are a multiple of this many bytes apart: the converter's vector
    // code writes whole aligned blocks (the buffers themselves start where
    // av_malloc aligns, which is what that code needs).
    static constexpr size_t kRowAlignment = 64;

    static std::shared_ptr<PictureBufferPool> make();

    // A buffer of at least `bytes` bytes; another size than the last lets
    // the kept ones go. Null when memory is out.
    std::shared_ptr<uint8_t> take(size_t bytes);
    // Buffers allocated so far (the rest were reused).
    uint64_t buffersMade() const;

private:
    PictureBufferPool() = default;
    struct Free {
        void operator()(uint8_t* bytes) const;
    };
    using Owned = std::unique_ptr<uint8_t, Free>;
    void giveBack(Owned buffer, size_t bytes);

    mutable std::mutex m_lock;
    size_t m_bytes = 0;
    std::vector<Owned> m_free;
    uint64_t m_made = 0;
};

} // namespace platform
