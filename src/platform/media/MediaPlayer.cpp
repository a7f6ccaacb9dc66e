/*
 * Admits stream URLs by scheme, shortens them for logs and makes players. create() turns a URL
 * away before it looks at the factory, so an installed factory is handed playable URLs only. That
 * factory is a single process-wide value, read and replaced under one lock.
 */
#include "platform/media/MediaPlayer.h"

#include "platform/Log.h"
#include "platform/media/NetworkMediaPlayer.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace platform {

namespace {

std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}

MediaPlayer::Factory& installedFactory()
{
    static MediaPlayer::Factory factory;
    return factory;
}

std::string lowerScheme(std::string_view url)
{
    const size_t colon = url.find("://");
    // Without "://" the length is 0 and the scheme comes out empty, which isPlayableURL() refuses.
    std::string scheme(url.substr(0, colon == std::string_view::npos ? 0 : colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return scheme;
}

} // namespace

bool MediaPlayer::isPlayableURL(std::string_view url)
{
    const std::string scheme = lowerScheme(url);
    return (scheme == "rtmp" || scheme == "rtmps") && url.size() > scheme.size() + 3;
}

std::string MediaPlayer::maskedURL(std::string_view url)
{
    const size_t hostStart = url.find("://");
    const size_t pathStart = url.find('/', hostStart == std::string_view::npos ? 0 : hostStart + 3);
    if (pathStart == std::string_view::npos)
        return std::string(url);
    const size_t query = url.find('?', pathStart);
    const std::string_view path = url.substr(0, query);
    const size_t lastSlash = path.rfind('/');
    if (lastSlash <= pathStart && query == std::string_view::npos)
        return std::string(url);
    return std::string(path.substr(0, lastSlash + 1)) + "***";
}

std::shared_ptr<MediaPlayer> MediaPlayer::create(const std::string& url, const MediaPlayerOptions& options)
{
    if (!isPlayableURL(url)) {
        VLOG_WARN("media player: refusing %s (only rtmp and rtmps play)", maskedURL(url).c_str());
        return nullptr;
    }
    Factory factory;
    {
        std::scoped_lock hold(factoryLock());
        // Copied out so that the factory runs with the lock released: one that called setFactory()
        // would otherwise block on a mutex its own thread holds.
        factory = installedFactory();
    }
    if (factory)
        return factory(url, options);
    return std::make_shared<NetworkMediaPlayer>(url, options);
}

void MediaPlayer::setFactory(Factory factory)
{
    std::scoped_lock hold(factoryLock());
    installedFactory() = std::move(factory);
}

} // namespace platform
