/*
 * Callers queue jobs under m_lock and wake a worker thread, which takes the front job and reads
 * and scales the file with the lock released. The result is bound to m_scope and posted, so m_done
 * runs on the main loop and not on the worker. Destruction sets the stop flag, empties the queue
 * and waits for the worker.
 */
#include "platform/ui/PhotoThumbnails.h"

#include "platform/ImageDecoder.h"
#include "platform/MainLoop.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace ui {

PhotoThumbnails::PhotoThumbnails(Done done) : m_done(std::move(done)), m_thread([this] { run(); }) {}

PhotoThumbnails::~PhotoThumbnails()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock, so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stop = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void PhotoThumbnails::request(size_t index, std::filesystem::path path, int side)
{
    {
        std::lock_guard lock(m_lock);
        // A job the worker has already taken is no longer in the queue, so its result still comes
        // besides the new one.
        std::erase_if(m_jobs, [&](const Job& j) { return j.index == index; });
        m_jobs.push_front(Job{index, std::move(path), side});
    }
    m_wake.notify_one();
}

std::optional<platform::Image> PhotoThumbnails::make(const std::filesystem::path& path, int side)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<platform::Image> image = platform::ImageDecoder::decodeAtLeast(bytes, side);
    if (!image || image->width() <= 0 || image->height() <= 0)
        return std::nullopt;
    // Down to the size asked, proportions kept.
    const double shortSide = std::min(image->width(), image->height());
    if (shortSide > side && side > 0) {
        // A 400 x 300 picture asked for side 100 gets k = 1/3 and becomes 133 x 100.
        const double k = side / shortSide;
        image = image->scaled(std::max(1, int(image->width() * k + 0.5)), std::max(1, int(image->height() * k + 0.5)));
    }
    return image;
}

void PhotoThumbnails::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
            if (m_stop)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        auto thumbnail = make(job.path, job.side);
        platform::MainLoop::main().post(
            m_scope.bind([this, index = job.index, thumbnail = std::move(thumbnail)]() mutable {
                m_done(index, std::move(thumbnail));
            }));
    }
}

} // namespace ui
