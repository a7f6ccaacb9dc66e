/*
 * Finds, replaces and deletes files by name under Documents, and empties a temporary picture
 * folder once a date kept in the user defaults is old enough. Each call builds its path anew; that
 * date is the one thing remembered between calls.
 */
#include "foundation/DocumentFiles.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"

#include <chrono>
#include <string>
#include <system_error>

std::optional<std::filesystem::path> DocumentFiles::PathAtDocument(std::string_view fileName)
{
    auto path = platform::AppHome::documents() / std::string(fileName);
    if (!platform::files::exists(path))
        return std::nullopt;
    return path;
}

bool DocumentFiles::saveFileAtDocmuent(std::span<const uint8_t> data, std::string_view fileName)
{
    // One atomic replace: the old file stays whole until the new one is written.
    return platform::files::writeAtomic(platform::AppHome::documents() / std::string(fileName), data);
}

bool DocumentFiles::deleteFileAtDocmuent(std::string_view fileName)
{
    return platform::files::remove(platform::AppHome::documents() / std::string(fileName));
}

void DocumentFiles::deleteFileAtTemporary()
{
    const auto now = std::chrono::system_clock::now();
    const auto first = platform::UserDefaults::standard().dateForKey("periousDeleteTemporary");
    if (!first) {
        // Flushed at once: our settings are not saved behind the caller's back.
        platform::UserDefaults::standard().set("periousDeleteTemporary", now);
        platform::UserDefaults::standard().synchronize();
        return;
    }
    // The comparison is strict: at exactly 86400 seconds nothing is cleared yet, one tick later it
    // is.
    if (now - *first > std::chrono::seconds(86400)) {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument instead of
        // throwing, and the result is dropped.
        std::filesystem::remove_all(platform::AppHome::tmp() / "RoomPic", ignored);
    }
}
