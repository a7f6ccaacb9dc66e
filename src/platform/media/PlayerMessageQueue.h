// The viewers' player's message queue: its own threads post what happened
// (the video decoder opened, ...) and the player's owner takes the messages in
// order. Once aborted it takes no more. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace platform {

class PlayerMessageQueue {
public:
    // The video decoder was opened; arg1 is 1 for a decoder that gives
    // pictures, 0 for none (the stream plays without picture).
    static constexpr int32_t kVideoDecoderOpened = 10001;

    struct Message {
        int32_t what = 0;
        int32_t arg1 = 0;
        int32_t arg2 = 0;
    };

    // False (nothing queued) once aborted.
    bool post(int32_t what, int32_t arg1 = 0, int32_t arg2 = 0);
    void abort();
    bool aborted() const;
    // The oldest message, waiting at most `limit` for one.
    std::optional<Message> take(std::chrono::milliseconds limit = std::chrono::milliseconds(0));

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<Message> m_messages;
    bool m_aborted = false;
};

} // namespace platform
