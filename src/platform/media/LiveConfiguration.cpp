/*
 * Masks a stream URL for logs in two steps: the query goes first, then the last path segment
 * before it.
 */
#include "platform/media/LiveConfiguration.h"

namespace platform {

std::string redactStreamUrl(const std::string& url)
{
    std::string out = url;
    auto query = out.find('?');
    if (query != std::string::npos)
        out = out.substr(0, query) + "?***";
    auto schemeEnd = out.find("://");
    auto pathStart = out.find('/', schemeEnd == std::string::npos ? 0 : schemeEnd + 3);
    if (pathStart == std::string::npos)
        return out;
    auto end = out.find('?');
    if (end == std::string::npos)
        end = out.size();
    auto lastSlash = out.rfind('/', end - 1);
    if (lastSlash == std::string::npos || lastSlash < pathStart || lastSlash + 1 >= end)
        return out;
    return out.substr(0, lastSlash + 1) + "***" + out.substr(end);
}

} // namespace platform
