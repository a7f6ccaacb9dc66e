// Thumbnails of picture files, made on a thread of their own by the shared
// picture reader (ImageDecoder, with its caps on sides, pixels and scans): a
// JPEG is decoded already scaled down (an eighth at most), then brought to
// the size asked; other pictures are decoded whole and scaled. A file the
// reader refuses has no thumbnail. The newest requests go first; a request
// that has not started is dropped when asked again. Results are posted to the
// main loop; none comes once the queue is destroyed.
#pragma once

#include "platform/CallbackScope.h"
#include "platform/Image.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ui {

class PhotoThumbnails {
public:
    // done(index, thumbnail) runs on the main loop; nothing when the file is
    // no readable picture.
    using Done = std::function<void(size_t index, std::optional<platform::Image> thumbnail)>;
    explicit PhotoThumbnails(Done done);
    ~PhotoThumbnails();
    PhotoThumbnails(const PhotoThumbnails&) = delete;
    PhotoThumbnails& operator=(const PhotoThumbnails&) = delete;

    // A thumbnail at least side x side pixels on its short side (the picture's
    // own size when smaller), its proportions kept.
    void request(size_t index, std::filesystem::path path, int side);

    // The file's picture no smaller than side on its short side, as small as
    // the decoder makes it cheaply; any thread.
    static std::optional<platform::Image> make(const std::filesystem::path& path, int side);

private:
    struct Job {
        size_t index;
        std::filesystem::path path;
        int side;
    };
    void run();

    Done m_done;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stop = false;
    // The results waiting on the main loop when the queue goes are dropped;
    // they serve no session. Not last as is usual: the thread binds with it
    // so it is made before the thread, and the thread is joined before
    // either goes, so no bound call runs beside the destructor.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
    std::thread m_thread;
};

} // namespace ui
