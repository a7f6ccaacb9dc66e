#include "model/XXMusicObj.h"

#include "platform/Percent.h"

std::optional<std::string> XXMusicObj::encodeLastComponent(const std::optional<std::string>& url)
{
    if (!url)
        return std::nullopt;
    const auto slash = url->rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    // Only the file name is escaped: the host and folders are already URL text.
    return url->substr(0, start) + platform::percentEscape(std::string_view(*url).substr(start), platform::kPercentKeepUrlLegal);
}
