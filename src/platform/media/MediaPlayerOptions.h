// The options a network media player is made with, by category: the
// container reader's ("format"), the decoder's ("codec") and the player's
// own ("player"). Values are kept as text, as the reader and decoder take
// them; the player reads its own through the typed getters. A plain value;
// any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace platform {

class MediaPlayerOptions {
public:
    enum class Category { Format = 1, Codec = 2, Player = 4 };

    // The player's defaults: pictures drawn on a queue of their own, no cap
    // on the drawing rate, playback starting once prepared.
    static MediaPlayerOptions defaultOptions();

    void setOptionValue(Category category, std::string key, std::string value);
    void setOptionIntValue(Category category, std::string key, int64_t value);

    const std::map<std::string, std::string>& options(Category category) const;
    // The value under key, or fallback when it is absent or not a number.
    int64_t intValue(Category category, std::string_view key, int64_t fallback) const;

    bool rendersOnOwnQueue() const { return m_rendersOnOwnQueue; }
    void setRendersOnOwnQueue(bool on) { m_rendersOnOwnQueue = on; }

private:
    std::map<std::string, std::string>& slot(Category category);

    std::map<std::string, std::string> m_format;
    std::map<std::string, std::string> m_codec;
    std::map<std::string, std::string> m_player;
    bool m_rendersOnOwnQueue = false;
};

} // namespace platform
