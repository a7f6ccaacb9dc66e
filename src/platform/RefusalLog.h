// Which refusals of outside bytes a reader tells the log of: a reader at one
// of its bounds says so once, not at every refusal, so that a server
// repeating its reply at every poll leaves one line. Any thread.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

namespace platform {

class RefusalLog {
public:
    // The refused bytes are known by their size and hash; this many of the
    // latest are kept, so that replies refused in turn are told of once each
    // too.
    static constexpr size_t kRemembered = 32;

    // True when these bytes are not among the latest refused: the caller
    // logs its line.
    bool firstRefusalOf(std::string_view bytes);
    bool firstRefusalOf(std::span<const unsigned char> bytes)
    {
        return firstRefusalOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

private:
    std::mutex m_lock;
    std::deque<std::pair<size_t, size_t>> m_refused;
};

} // namespace platform
