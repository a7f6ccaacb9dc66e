#include "karaoke/HCPlayerManager.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <filesystem>

HCPlayerManager& HCPlayerManager::defaultManager()
{
    static HCPlayerManager manager;
    return manager;
}

HCPlayerManager::HCPlayerManager()
{
    platform::MainLoop::main().addTimer(std::chrono::milliseconds(100), [this] { updateLrcProgress(); }, true, this);
}

double HCPlayerManager::clockMs() const
{
    return double(platform::MainLoop::main().now().count());
}

void HCPlayerManager::updateLrcProgress()
{
    if (m_delegate)
        m_delegate->OnPlayerCurrentTime(getCurrentTime());
    if (m_playing && !isMdone() && m_lrcView)
        m_lrcView->currentTime = getCurrentTime();
}

void HCPlayerManager::load(const std::string& musicPath)
{
    m_playing = false;
    m_positionMs = 0;
    m_moduleDuration = 0;
    m_loaded = false;
    AVFormatContext* input = nullptr;
    if (avformat_open_input(&input, musicPath.c_str(), nullptr, nullptr) == 0) {
        if (avformat_find_stream_info(input, nullptr) >= 0 && input->duration > 0)
            m_moduleDuration = int32_t(input->duration / (AV_TIME_BASE / 1000));
        avformat_close_input(&input);
        m_loaded = true;
    } else {
        VLOG_WARN("cannot open accompaniment %s", musicPath.c_str());
    }
}

std::shared_ptr<LrcView> HCPlayerManager::iniPlayerWithMusicFilePath(const std::string& musicPath,
                                                                     const std::string& lrcPath, const void* hostView,
                                                                     double x, double y, platform::Size size)
{
    load(musicPath);
    m_lrcView = std::make_shared<LrcView>(hostView, double(int64_t(x)), double(int64_t(y)),
                                          platform::Size{double(int64_t(size.width)), double(int64_t(size.height))});
    return m_lrcView;
}

void HCPlayerManager::initPlayerWithMusicFilePath(const std::string& musicPath)
{
    m_musicFilePath = musicPath;
    load(musicPath);
}

int32_t HCPlayerManager::mixerInitWithinSampleRate(int32_t, int32_t, int32_t, int32_t)
{
    return 0;
}

void HCPlayerManager::startPlay()
{
    if (!m_loaded)
        return;
    m_positionMs = 0;
    m_playStartedAt = clockMs();
    m_playing = true;
    if (m_lrcView)
        m_lrcView->currentTime = 0;
}

void HCPlayerManager::stopPlay()
{
    m_positionMs = getCurrentTime();
    m_playing = false;
}

void HCPlayerManager::pausePlay()
{
    if (!m_playing)
        return;
    m_positionMs = getCurrentTime();
    m_playing = false;
}

void HCPlayerManager::resumePlay()
{
    if (!m_loaded || m_playing || isMdone())
        return;
    m_playStartedAt = clockMs();
    m_playing = true;
}

void HCPlayerManager::reset()
{
    m_playing = false;
    m_loaded = false;
    m_positionMs = 0;
    m_moduleDuration = 0;
    m_musicFilePath.reset();
    if (m_lrcView) {
        auto view = m_lrcView;
        if (view->superview())
            platform::MainLoop::main().post([view] { view->removeFromSuperview(); });
        m_lrcView.reset();
    }
}

double HCPlayerManager::getCurrentTime() const
{
    double t = m_positionMs;
    if (m_playing)
        t += clockMs() - m_playStartedAt;
    if (m_moduleDuration > 0)
        t = std::min(t, double(m_moduleDuration));
    return t;
}

bool HCPlayerManager::isMdone() const
{
    return m_loaded && m_moduleDuration > 0 && getCurrentTime() >= m_moduleDuration;
}

void HCPlayerManager::setCurrentTime(int32_t milliseconds)
{
    VLOG_INFO("curTime=%d", milliseconds);
    m_positionMs = std::max(0, milliseconds);
    m_playStartedAt = clockMs();
}

int64_t HCPlayerManager::getDurationByFileSize(const std::optional<std::string>& path, int64_t bitsPerSecond)
{
    if (!path || bitsPerSecond == 0)
        return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec)
        return 0;
    return int64_t(size) / bitsPerSecond * 8000;
}

int32_t HCPlayerManager::getTotalDuration() const
{
    const int32_t d = m_moduleDuration;
    const int64_t s = getDurationByFileSize(m_musicFilePath, 64000);
    if (s != 0 && d - s >= 1 && double(d - s) > double(d) / 2.1)
        return d / 2;
    return d;
}
