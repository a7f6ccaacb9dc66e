// Which refusals of outside bytes a reader tells the log of: a reader at one
// of its bounds says so once, not at every refusal, so that a server
// repeating its reply at every poll leaves one line. A reader that may meet
// a flood of distinct refusals (a feed of forged pictures) tells one of
// every so many, with their count. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string_view>

namespace platform {

class RefusalLog {
public:
    // The refused bytes are known by their size and hash; this many of the
    // latest are kept, so that replies refused in turn are told of once each
    // too.
    static constexpr size_t kRemembered = 32;
    // Bytes past twice this are hashed by their first and last this many
    // only: a forged picture of 64 MiB refused at its header at each showing
    // would otherwise be read whole each time, though nothing refused it for
    // what lies between. Two refusals of one size alike at both ends are
    // told of as one: at worst a line fewer, never a line more.
    static constexpr size_t kHashedEnds = 32 * 1024;

    // One line for the first distinct refusal and for every linesEvery-th
    // after it; 1 tells each.
    explicit RefusalLog(uint64_t linesEvery = 1) : m_linesEvery(linesEvery ? linesEvery : 1) {}

    // True when these bytes are not among the latest refused and their turn
    // has come: the caller logs its line.
    bool firstRefusalOf(std::string_view bytes) { return toTell(bytes) != 0; }
    // The same, answering how many distinct refusals this log has counted,
    // these among them, when the caller is to log; 0 when it is not.
    uint64_t toTell(std::string_view bytes);
    uint64_t toTell(std::span<const uint8_t> bytes)
    {
        return toTell(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

private:
    const uint64_t m_linesEvery;
    std::mutex m_lock;
    struct Known {
        size_t size;
        size_t head; // the hash of all the bytes when they are few
        size_t tail;
        bool operator==(const Known&) const = default;
    };
    std::deque<Known> m_refused;
    uint64_t m_distinct = 0;
};

} // namespace platform
