/*
 * Wraps one replaceable IPlayerModule and keeps a lyric view and a delegate in step with it. Calls
 * that load, start, stop, pause, resume or seek go to the module and then through
 * delegateWantsCurrentTime(), which owes a tick and starts the 0.1 s timer if it rests. Each
 * working tick records what it showed, tells the delegate the position and, while the song plays,
 * moves the lyric view in a posted task. reset() swaps the module for a fresh one and drops the
 * song's path and view, but keeps the delegate.
 */
#include "karaoke/HCPlayerManager.h"

#include "platform/Log.h"
#include "platform/MainLoop.h"

#include <filesystem>
#include <mutex>

namespace {

// Guards g_factory, which is copied out under the lock and called after its release, so a factory
// may itself call setModuleFactory() without deadlock.
std::mutex g_factoryLock;
HCPlayerManager::ModuleFactory g_factory;

} // namespace

HCPlayerManager& HCPlayerManager::defaultManager()
{
    static HCPlayerManager manager;
    return manager;
}

// A factory set after defaultManager() first ran takes effect at the next reset(), as the
// constructor has already made a module.
void HCPlayerManager::setModuleFactory(ModuleFactory factory)
{
    std::lock_guard lock(g_factoryLock);
    g_factory = std::move(factory);
}

HCPlayerManager::HCPlayerManager()
{
    makeModule();
}

void HCPlayerManager::setDelegate(HCPlayerManagerDelegate* delegate)
{
    m_delegate = delegate;
    delegateWantsCurrentTime();
}

void HCPlayerManager::delegateWantsCurrentTime()
{
    auto& loop = platform::MainLoop::main();
    if (!loop.isMainThread()) {
        loop.post(m_scope.bind([this] { delegateWantsCurrentTime(); }));
        return;
    }
    // Whatever asked has something for the next tick to show.
    m_tickOwed = true;
    // The tick owed above makes wantsProgress() true, so a resting timer starts even for a
    // delegate that wants nothing; the zero check keeps a second timer from being added.
    if (m_progressTimer == 0 && wantsProgress())
        m_progressTimer = loop.addTimer(std::chrono::milliseconds(100), m_scope.bind([this] { updateLrcProgress(); }),
                                        true, this);
}

HCPlayerManager::Seen HCPlayerManager::seenNow() const
{
    return Seen{isPlaying(), isMdone(), getCurrentTime()};
}

bool HCPlayerManager::wantsProgress() const
{
    // A song that plays moves on; paused, stopped or ended it can change only
    // through a call here (which owes a tick) or on its own just as it ends
    // (seen by the tick that follows), so one tick shows that state and the
    // timer rests.
    if (isPlaying() || m_tickOwed || (m_lastSeen && *m_lastSeen != seenNow()))
        return true;
    return m_delegate && m_delegate->WantsPlayerCurrentTime();
}

void HCPlayerManager::makeModule()
{
    if (m_pModule)
        m_pModule->Release();
    ModuleFactory factory;
    {
        std::lock_guard lock(g_factoryLock);
        factory = g_factory;
    }
    m_pModule = factory ? factory() : CreatePlayerModule();
}

void HCPlayerManager::updateLrcProgress()
{
    // Ten wake-ups a second of an idle window would be for nothing: the timer
    // rests until something can see its ticks again.
    if (!wantsProgress()) {
        platform::MainLoop::main().cancel(m_progressTimer);
        m_progressTimer = 0;
        return;
    }
    // Cleared before the delegate runs: if OnPlayerCurrentTime() pauses or seeks, that call owes a
    // new tick, which clearing afterwards would lose.
    m_tickOwed = false;
    m_lastSeen = seenNow();
    if (m_delegate)
        m_delegate->OnPlayerCurrentTime(getCurrentTime());
    if (isPlaying() && !isMdone()) {
        // The task checks m_lrcView when it runs, since reset() may have dropped the view by then,
        // and reads the position afresh.
        platform::MainLoop::main().post(m_scope.bind([this] {
            if (!m_lrcView)
                return;
            m_lrcView->setCurrentTime(getCurrentTime());
            m_lrcView->setNeedsDisplay();
        }));
    }
}

void HCPlayerManager::initPlayerWithMusicFilePath(const std::string& musicPath)
{
    m_musicFilePath = musicPath;
    if (m_pModule)
        m_pModule->InitPlayer(musicPath);
    delegateWantsCurrentTime();
}

std::shared_ptr<LrcView> HCPlayerManager::iniPlayerWithMusicFilePath(const std::string& musicPath,
                                                                     const std::string& lrcPath, ui::UIView* hostView,
                                                                     double x, double y, platform::Size size)
{
    if (!m_pModule)
        return nullptr;
    // Fractions are cut toward zero, so x = 10.7 becomes 10. The manager shares the returned view
    // until reset() drops it or the next such load replaces it.
    m_lrcView = m_pModule->InitPlayerWithLrc(musicPath, lrcPath, hostView, int32_t(x), int32_t(y),
                                             int32_t(size.width), int32_t(size.height));
    delegateWantsCurrentTime();
    return m_lrcView;
}

void HCPlayerManager::reset()
{
    if (m_pModule) {
        m_pModule->MixerUninit();
        m_pModule->Release();
        // Nulled so that makeModule() does not release the same module a second time.
        m_pModule = nullptr;
    }
    makeModule();
    m_musicFilePath.reset();
    if (m_lrcView) {
        if (m_lrcView->superview()) {
            // The copy keeps the view alive until the posted removal, since m_lrcView is cleared
            // right below.
            auto view = m_lrcView;
            // A view leaves its host on the main thread whoever is logged in.
            platform::MainLoop::main().post(platform::sessionFree([view] { view->removeFromSuperview(); }));
        }
        m_lrcView.reset();
    }
}

void HCPlayerManager::startPlay()
{
    if (!m_pModule)
        return;
    m_pModule->StartPlay();
    if (m_lrcView)
        m_lrcView->dataForStart();
    delegateWantsCurrentTime();
}

void HCPlayerManager::stopPlay()
{
    if (m_pModule)
        m_pModule->StopPlay();
    delegateWantsCurrentTime();
}

void HCPlayerManager::pausePlay()
{
    if (m_pModule)
        m_pModule->PausePlay();
    delegateWantsCurrentTime();
}

void HCPlayerManager::resumePlay()
{
    if (m_pModule)
        m_pModule->ResumePlay();
    delegateWantsCurrentTime();
}

void HCPlayerManager::setCurrentTime(int32_t milliseconds)
{
    VLOG_INFO("curTime=%d", milliseconds);
    if (m_pModule)
        m_pModule->SetCurrentTime(milliseconds);
    delegateWantsCurrentTime();
}

double HCPlayerManager::getCurrentTime() const
{
    return m_pModule ? m_pModule->GetCurrentTime() : 0;
}

int64_t HCPlayerManager::getDurationByFileSize(const std::optional<std::string>& path, int64_t bitsPerSecond)
{
    if (!path || bitsPerSecond == 0)
        return 0;
    std::error_code ec;
    const auto size = std::filesystem::file_size(*path, ec);
    if (ec)
        return 0;
    // Whole division comes first, so the result moves in steps of 8000 ms: 2,000,000 bytes at
    // 64000 give 31 x 8000 = 248000, and fewer than 64000 bytes give 0.
    return int64_t(size) / bitsPerSecond * 8000;
}

int32_t HCPlayerManager::getTotalDuration() const
{
    const int32_t d = m_pModule ? m_pModule->GetTotalDuration() : 0;
    const int64_t s = getDurationByFileSize(m_musicFilePath, 64000);
    // With s = 240000, d = 480000 is 240000 longer, more than 480000 / 2.1 = 228571, and is
    // halved; d = 400000 is 160000 longer, less than 190476, and stays. An s of 0 means no
    // estimate, so d stands.
    if (s != 0 && d - s >= 1 && double(d - s) > double(d) / 2.1)
        return d / 2;
    return d;
}

// The level goes to the present module and is not kept here, so the module made by reset() is not
// given it.
void HCPlayerManager::setMusicVolume(float dB)
{
    if (m_pModule)
        m_pModule->SetMusicVolume(dB);
}

void HCPlayerManager::setVocieVolume(float dB)
{
    if (m_pModule)
        m_pModule->SetVoiceVolume(dB);
}

float HCPlayerManager::getMusicVolume() const
{
    return m_pModule ? m_pModule->GetMusicVolume() : 0;
}

float HCPlayerManager::getVocieVolume() const
{
    return m_pModule ? m_pModule->GetVoiceVolume() : 0;
}

bool HCPlayerManager::isPlaying() const
{
    return m_pModule && m_pModule->IsPlaying();
}

bool HCPlayerManager::isInitialized() const
{
    return m_pModule && m_pModule->IsInitialized();
}

bool HCPlayerManager::isMdone() const
{
    return m_pModule && m_pModule->IsMdone();
}

int32_t HCPlayerManager::mixerInitWithinSampleRate(int32_t inRate, int32_t inChannels, int32_t outRate,
                                                   int32_t outChannels)
{
    if (m_pModule)
        m_pModule->MixerInit(uint32_t(inRate), uint32_t(inChannels), uint32_t(outRate), uint32_t(outChannels));
    return 0;
}

// Without a module this returns 0 and leaves the out buffer untouched.
int32_t HCPlayerManager::mixerGetMixedAudio(int16_t* voice, int32_t voiceBytes, int16_t* out, int32_t outBytes)
{
    return m_pModule ? m_pModule->MixerGetMixedAudio(voice, voiceBytes, out, outBytes) : 0;
}

void HCPlayerManager::mixerUninit()
{
    if (m_pModule)
        m_pModule->MixerUninit();
}
