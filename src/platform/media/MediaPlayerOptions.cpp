/*
 * Keeps options as text, one map per category, and reads them back as numbers on request. Setters
 * and getters alike reach their map through slot(), so a key set again takes the new value, and
 * the same key can hold different values in two categories.
 */
#include "platform/media/MediaPlayerOptions.h"

#include <charconv>

namespace platform {

MediaPlayerOptions MediaPlayerOptions::defaultOptions()
{
    MediaPlayerOptions options;
    options.setOptionIntValue(Category::Player, "start-on-prepared", 1);
    options.setOptionIntValue(Category::Player, "max-fps", 0);
    options.setRendersOnOwnQueue(true);
    return options;
}

std::map<std::string, std::string>& MediaPlayerOptions::slot(Category category)
{
    switch (category) {
    case Category::Format:
        return m_format;
    case Category::Codec:
        return m_codec;
    case Category::Player:
        break;
    }
    return m_player;
}

void MediaPlayerOptions::setOptionValue(Category category, std::string key, std::string value)
{
    slot(category)[std::move(key)] = std::move(value);
}

void MediaPlayerOptions::setOptionIntValue(Category category, std::string key, int64_t value)
{
    setOptionValue(category, std::move(key), std::to_string(value));
}

const std::map<std::string, std::string>& MediaPlayerOptions::options(Category category) const
{
    // The cast only lets this getter share slot()'s choice: slot() changes nothing, and the map
    // goes out const again.
    return const_cast<MediaPlayerOptions*>(this)->slot(category);
}

int64_t MediaPlayerOptions::intValue(Category category, std::string_view key, int64_t fallback) const
{
    const auto& values = options(category);
    const auto found = values.find(std::string(key));
    if (found == values.end())
        return fallback;
    int64_t value = 0;
    const auto* end = found->second.data() + found->second.size();
    const auto [ptr, ec] = std::from_chars(found->second.data(), end, value);
    // Reading stops at the first character that is no digit: "30fps" yields 30 but leaves ptr
    // short of the end, so the fallback is answered, as it is for empty or overflowing text.
    return ec == std::errc() && ptr == end ? value : fallback;
}

} // namespace platform
