// A player module whose answers the test sets, for the manager and the
// capture front: it reports the duration, position and flags it is given and
// remembers what it was told. Installed through HCPlayerManager's module
// factory; the state outlives the module (a reset releases it).
#pragma once

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CommonTools.h"
#include "karaoke/player/IPlayerModule.h"

#include <memory>
#include <string>
#include <vector>

namespace fake_player {

// Shared between the test and the module. The test sets the duration, flags and mixer answer for
// the module to report; the module writes the levels, the calls and the two counts. The position
// goes both ways, since a seek overwrites it.
struct State {
    int32_t duration = 0;
    double position = 0;
    bool playing = false;
    bool done = false;
    bool initialized = false;
    int32_t mixerAnswer = 0;
    float musicDb = 0;
    float voiceDb = 0;
    // One entry per logged call, the method's name and then its arguments after spaces, as in
    // "SetCurrentTime 1500". Volume changes are not logged here; they show in the two levels.
    std::vector<std::string> calls;
    int released = 0;
    int made = 0;
};

class FakePlayerModule final : public IPlayerModule {
public:
    explicit FakePlayerModule(std::shared_ptr<State> state) : m_state(std::move(state)) { ++m_state->made; }
    void InitPlayer(const std::string& path) override { m_state->calls.push_back("InitPlayer " + path); }
    // Returns a new view with the given frame on each call; the host is ignored and neither file
    // is opened.
    std::shared_ptr<LrcView> InitPlayerWithLrc(const std::string& music, const std::string& lrc, ui::UIView*,
                                               int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        m_state->calls.push_back("InitPlayerWithLrc " + music + " " + lrc);
        return ui::make<LrcView>(ui::Rect(x, y, w, h));
    }
    void Release() override
    {
        // Counted before the delete, because m_state is a member and goes with the module.
        // Deleting itself means a module has to come from new, as the factory in Scope makes it.
        ++m_state->released;
        delete this;
    }
    // Transport calls are only logged: playing stays as the test set it, and the position does not
    // move by itself.
    void StartPlay() override { m_state->calls.push_back("StartPlay"); }
    void StopPlay() override { m_state->calls.push_back("StopPlay"); }
    void PausePlay() override { m_state->calls.push_back("PausePlay"); }
    void ResumePlay() override { m_state->calls.push_back("ResumePlay"); }
    void SetCurrentTime(int32_t ms) override
    {
        m_state->calls.push_back("SetCurrentTime " + std::to_string(ms));
        m_state->position = ms;
    }
    double GetCurrentTime() override { return m_state->position; }
    int32_t GetTotalDuration() override { return m_state->duration; }
    void SetMusicVolume(float dB) override { m_state->musicDb = dB; }
    float SetVoiceVolume(float dB) override
    {
        m_state->voiceDb = dB;
        return CommonTools::CoverDB2Amplitude(dB);
    }
    float GetMusicVolume() override { return CommonTools::CoverDB2Amplitude(m_state->musicDb); }
    float GetVoiceVolume() override { return CommonTools::CoverDB2Amplitude(m_state->voiceDb); }
    bool IsPlaying() override { return m_state->playing; }
    bool IsInitialized() override { return m_state->initialized; }
    bool IsMdone() override { return m_state->done; }
    int32_t MixerInit(uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        m_state->calls.push_back("MixerInit");
        return m_state->mixerAnswer;
    }
    int32_t MixerGetMixedAudio(int16_t*, int32_t, int16_t*, int32_t) override { return 0; }
    void MixerUninit() override { m_state->calls.push_back("MixerUninit"); }

private:
    std::shared_ptr<State> m_state;
};

// Installs fake modules for the scope (the manager is reset at both ends).
class Scope {
public:
    Scope()
    {
        // The factory goes in before the reset, so that a module made from then on is a fake. The
        // lambda holds its own share of the state, which is already built here although it is
        // declared last.
        HCPlayerManager::setModuleFactory([s = state] { return new FakePlayerModule(s); });
        HCPlayerManager::defaultManager().reset();
        // Drops whatever the reset logged, so a test sees its own calls only; the counts of
        // modules made and released are kept.
        state->calls.clear();
    }
    ~Scope()
    {
        // Taken out before the reset, so no new fake can be made once the old one is released.
        HCPlayerManager::setModuleFactory(nullptr);
        HCPlayerManager::defaultManager().reset();
    }
    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace fake_player
