#include "ConsoleOutput.h"

#include <cstdio>
#include <ctime>
#include <mutex>

namespace console {

void event(std::string_view kind, std::string_view text)
{
    static std::mutex s_lock;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // Control characters from a server or a file would break the one-line
    // promise (or the terminal): they show as spaces.
    std::string clean(text);
    for (char& c : clean)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    std::lock_guard lock(s_lock);
    std::printf("%02d:%02d:%02d.%03ld %-8.*s %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                now.tv_nsec / 1000000, int(kind.size()), kind.data(), clean.c_str());
    std::fflush(stdout);
}

} // namespace console
