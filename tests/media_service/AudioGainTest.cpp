// The capture path's gain routine, the player levels that follow the system
// volume, and the decibel-to-amplitude conversion.
#include "media_service/AudioGain.h"
#include "media_service/VMCaptureMedia.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CommonTools.h"
#include "platform/NotificationCenter.h"
#include "platform/media/SystemVolume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(AudioGain, MuteSilencesQuietAndLoudSamplesAlike)
{
    AudioGainState state;
    std::vector<int16_t> samples{0, 1, -1, 1999, -1999, 2000, -5000, 32767, -32768, 100};
    applyAudioGain(samples.data(), samples.size(), 0.0, state);
    for (int16_t s : samples)
        EXPECT_EQ(s, 0);
    // The mute leaves the process's gain where it was for the next unmuted use.
    EXPECT_DOUBLE_EQ(state.gain, 1.0);
    EXPECT_DOUBLE_EQ(state.level, 0.5);
}

TEST(AudioGain, GainBelowOneScalesLoudSamplesAndThenQuietOnes)
{
    struct Row {
        int16_t in;
        int16_t out;
        const char* why;
    };
    // Gain 0.5: quiet samples use the gain G in force, which the first loud one sets.
    const Row rows[] = {
        {1000, 1000, "quiet before any loud sample: G is still 1"},
        {-1999, -1999, "the edge of quiet"},
        {4000, 1996, "loud: G becomes 0.5, output (0.5 - 0.001) x 4000"},
        {1000, 500, "quiet after: 1000 x G"},
        {-3, -1, "truncated toward zero"},
        {-5000, -2495, "loud negative"},
    };
    AudioGainState state;
    for (const Row& row : rows) {
        int16_t s = row.in;
        applyAudioGain(&s, 1, 0.5, state);
        EXPECT_EQ(s, row.out) << row.why;
    }
}

TEST(AudioGain, GainAboveOneFollowsTheLevel)
{
    // g = 2: a = 2048, a1 = 1024. s = 16384: L was 0.5 (16384 is not above
    // 0.5 x 32768), so L = 0.5 x 0.9998; t = -(16384 x 1024 >> 15) = -512;
    // target = (2048 - 512) x 0.000976 = 1.499136 > G = 1, so
    // G = 1 + ((1 - 0.5) x 0.0001 + 0.000002) x 0.499136 = 1.000025955;
    // output (G - 0.001) x 16384 = 16368.4 -> 16368.
    AudioGainState state;
    int16_t s = 16384;
    applyAudioGain(&s, 1, 2.0, state);
    EXPECT_EQ(s, 16368);
    EXPECT_NEAR(state.gain, 1.000025955, 1e-9);
    EXPECT_NEAR(state.level, 0.4999, 1e-12);
    // A sample above L x 32768 sets L from its magnitude.
    int16_t loud = -30000;
    applyAudioGain(&loud, 1, 2.0, state);
    EXPECT_NEAR(state.level, 30000 * 0.00003051, 1e-12);
    // Products beyond 16 bits are held at the ends of the range.
    AudioGainState big{40.0, 0.5};
    int16_t quiet = 1999;
    applyAudioGain(&quiet, 1, 2.0, big);
    EXPECT_EQ(quiet, 32767);
}

TEST(CaptureVolume, MakeVolumeSetsMusicAndVoiceLevels)
{
    struct Row {
        double volume;
        float music;
        float voice;
    };
    const Row rows[] = {
        {0.5, -3.5f, -2.0f},   // the middle of the slider
        {0.0, -10.0f, -10.0f}, // silent system volume
        {1.0, 3.0f, 6.0f},     // full volume
        {-0.1, -4.8f, 6.0f},   // an impossible reading falls back to fixed levels
    };
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    auto& player = HCPlayerManager::defaultManager();
    for (const Row& row : rows) {
        media.makeVolume(row.volume);
        EXPECT_FLOAT_EQ(player.getMusicVolume(), CommonTools::CoverDB2Amplitude(row.music)) << row.volume;
        EXPECT_FLOAT_EQ(player.getVocieVolume(), CommonTools::CoverDB2Amplitude(row.voice)) << row.volume;
    }
}

TEST(CaptureVolume, SystemVolumeChangeReachesThePlayer)
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    platform::SystemVolume::setLevel(1.0f);
    EXPECT_FLOAT_EQ(media.volume(), 1.0f);
    EXPECT_FLOAT_EQ(HCPlayerManager::defaultManager().getMusicVolume(), CommonTools::CoverDB2Amplitude(3.0f));
    // A notification without the level changes nothing.
    platform::NotificationCenter::defaultCenter().post(platform::SystemVolume::kDidChangeNotification);
    EXPECT_FLOAT_EQ(media.volume(), 1.0f);
    platform::SystemVolume::setLevel(0.5f);
}

TEST(CaptureVolume, DecibelsToAmplitude)
{
    struct Row {
        float dB;
        double amplitude;
        const char* why;
    };
    const Row rows[] = {
        {0.0f, 1.0, "unity"},
        {6.0f, 1.95, "2.0 is capped at 1.95"},
        {3.0f, std::pow(2.0, 0.5), "positive: 2^(dB/6)"},
        {-3.0f, std::pow(2.0, -0.5), "small cut: 2^(dB/6)"},
        {-6.0f, 1.0 / 2.0, "from -6 on the steeper curve: 1/2^(((-5-dB) x dB)/-6) = 1/2^1"},
        {-12.0f, 1.0 / 16384.0, "1/2^14"},
    };
    for (const Row& row : rows)
        EXPECT_NEAR(VMCaptureMedia::CoverDB2Amplitude(row.dB), row.amplitude, 1e-6) << row.why;
}

} // namespace
