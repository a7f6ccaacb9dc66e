/*
 * A buffer leaves as a shared_ptr whose deleter brings it back to m_free, or frees it when the
 * pool is gone, the size has changed or enough are kept.
 */
#include "platform/media/PictureBufferPool.h"

extern "C" {
#include <libavutil/mem.h>
}

namespace platform {

std::shared_ptr<PictureBufferPool> PictureBufferPool::make()
{
    return std::shared_ptr<PictureBufferPool>(new PictureBufferPool);
}

void PictureBufferPool::Free::operator()(uint8_t* bytes) const { av_free(bytes); }

std::shared_ptr<uint8_t> PictureBufferPool::take(size_t bytes)
{
    Owned buffer;
    {
        std::scoped_lock hold(m_lock);
        if (bytes != m_bytes) {
            m_free.clear();
            m_bytes = bytes;
        }
        if (!m_free.empty()) {
            buffer = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    if (!buffer) {
        buffer.reset(static_cast<uint8_t*>(av_malloc(bytes)));
        if (!buffer)
            return nullptr;
        std::scoped_lock hold(m_lock);
        ++m_made;
    }
    // Weak, so a picture still held does not keep the pool alive.
    std::weak_ptr<PictureBufferPool> pool = weak_from_this();
    uint8_t* raw = buffer.release();
    return std::shared_ptr<uint8_t>(raw, [pool, bytes](uint8_t* p) {
        // Owned from here on, so the buffer is freed on each path that does not store it.
        Owned back(p);
        if (const auto alive = pool.lock())
            alive->giveBack(std::move(back), bytes);
    });
}

void PictureBufferPool::giveBack(Owned buffer, size_t bytes)
{
    std::scoped_lock hold(m_lock);
    // A buffer taken at 100 bytes that returns after a take(200) fails the size test and is freed
    // with the parameter.
    if (bytes == m_bytes && m_free.size() < kKeptFree)
        m_free.push_back(std::move(buffer));
}

uint64_t PictureBufferPool::buffersMade() const
{
    std::scoped_lock hold(m_lock);
    return m_made;
}

} // namespace platform
