// Where the accompaniment goes when "KaraokeAudioOutput" is not set: where
// the room's own sound goes, so an anchor singing in the desktop window hears
// the song. A private PulseAudio daemon answering, it opens the sound
// server's sink (its monitor hears the song); with no server answering, the
// clock sink (paced by the main loop's clock, here the virtual one). The
// setting still chooses.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"
#include "PrivatePulse.h"

#include "karaoke/player/CCAudio.h"
#include "platform/UserDefaults.h"
#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

// The program's own sink factory aside, and no setting, for the case's life.
struct DefaultOutput {
    explicit DefaultOutput(const char* setting = nullptr)
    {
        platform::AudioQueue::setSinkFactory(nullptr);
        if (setting)
            platform::UserDefaults::standard().set("KaraokeAudioOutput", setting);
        else
            platform::UserDefaults::standard().removeObjectForKey("KaraokeAudioOutput");
    }
    ~DefaultOutput()
    {
        platform::UserDefaults::standard().removeObjectForKey("KaraokeAudioOutput");
        platform::AudioQueue::setSinkFactory([](double rate, uint32_t channels) {
            return std::make_unique<platform::RecordingAudioSink>(rate, channels, player_test::recording());
        });
    }
};

// Plays the short song for the given virtual time, the position after it.
double playFor(CCAudio& player, int64_t ms)
{
    player.openFile(audio_files::shortWav());
    EXPECT_TRUE(player.mIsInitialized);
    player.startQueue(false);
    player_test::advance(ms);
    return player.getCurrentTime();
}

TEST(KaraokeOutput, WithNoSettingTheSoundServerPlaysTheSong)
{
    private_pulse::Server server;
    if (!server.running())
        GTEST_SKIP() << "no private PulseAudio: " << server.why();
    private_pulse::MonitorRecorder recorder;
    ASSERT_TRUE(recorder.ok());
    DefaultOutput output;
    CCAudio player;
    playFor(player, 10);
    // The device plays on the real clock; the queue's ticks on the virtual one.
    EXPECT_TRUE(test_support::pollUntil(
        [&] {
            player_test::advance(10);
            return recorder.heardAbove(1000);
        },
        std::chrono::seconds(10), std::chrono::milliseconds(10)))
        << "the sound server's sink played nothing of the song";
    player.stopQueue();
}

TEST(KaraokeOutput, WithNoSoundServerTheClockSink)
{
    // A server named that does not answer (no daemon is started for it).
    const char* was = std::getenv("PULSE_SERVER");
    const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
    ::setenv("PULSE_SERVER", "unix:/nonexistent/velmora-no-pulse", 1);
    {
        DefaultOutput output;
        CCAudio player;
        // The clock sink takes the samples as the virtual clock moves; a
        // device would still hold almost all of them.
        EXPECT_NEAR(playFor(player, 500), 500, 11);
        player.stopQueue();
    }
    if (saved)
        ::setenv("PULSE_SERVER", saved->c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
}

TEST(KaraokeOutput, TheSettingStillChooses)
{
    private_pulse::Server server;
    if (!server.running())
        GTEST_SKIP() << "no private PulseAudio: " << server.why();
    DefaultOutput output("clock");
    CCAudio player;
    EXPECT_NEAR(playFor(player, 500), 500, 11) << "\"clock\": the clock sink though a server answers";
    player.stopQueue();
}

} // namespace
