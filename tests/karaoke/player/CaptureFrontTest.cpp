// The capture singleton's accompaniment front as the karaoke player sees it:
// the system volume it turns into music and voice levels, and the song
// progress it reports while the song's length is not known.
#include "FakePlayerModule.h"

#include "karaoke/HCPlayerManager.h"
#include "karaoke/player/CommonTools.h"
#include "media_service/VMCaptureMedia.h"
#include "platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(CaptureFront, MakeVolumeGivesTheMusicAndVoiceLevels)
{
    struct Row {
        double volume;
        float musicDb;
        float voiceDb;
        const char* why;
    };
    // The silent row gives both levels the same -10 dB, so only the other two rows would show
    // music and voice swapped: at 0.5 the music stands at -3.5 dB and the voice at -2 dB.
    const Row rows[] = {
        {-1.0, -4.8f, 6.0f, "no reading: the fixed levels"},
        {0.0, -10.0f, -10.0f, "silent system volume"},
        {0.5, -3.5f, -2.0f, "the middle of the slider"},
    };
    fake_player::Scope fake;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    for (const Row& row : rows) {
        media.makeVolume(row.volume);
        EXPECT_FLOAT_EQ(fake.state->musicDb, row.musicDb) << row.why;
        EXPECT_FLOAT_EQ(fake.state->voiceDb, row.voiceDb) << row.why;
        EXPECT_FLOAT_EQ(HCPlayerManager::defaultManager().getMusicVolume(), CommonTools::CoverDB2Amplitude(row.musicDb))
            << row.why;
    }
    // The singleton outlives this case; whatever order the rows take, it was last told 0.5.
    media.makeVolume(0.5);
}

TEST(CaptureFront, ProgressIsZeroWhileTheDurationIsZero)
{
    fake_player::Scope fake;
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    std::vector<nlohmann::json> notices;
    // The address of notices is the key that takes this observer off again at the end; the
    // callback writes to that local, so it must not stay registered after it.
    platform::NotificationCenter::defaultCenter().addObserver(
        VMCaptureMedia::kUpdatePlayerCurrentTime, &notices,
        [&notices](const platform::Notification& n) { notices.push_back(n.userInfo); });

    fake.state->playing = true;
    fake.state->position = 1500;
    // A division by zero would give infinity, and -20 would give 1500 / -20 = -75, finite but no
    // progress, so a guard against zero alone does not pass.
    for (int32_t duration : {0, -20}) {
        fake.state->duration = duration;
        EXPECT_EQ(media.audio_song_current_progress(), 0.0) << duration;
        media.OnPlayerCurrentTime(1500.0);
        ASSERT_FALSE(notices.empty());
        const double progress = notices.back()["CURRENT_TIME"].get<double>();
        EXPECT_EQ(progress, 0.0) << duration;
        EXPECT_TRUE(std::isfinite(progress));
    }
    // A known length gives the fraction.
    fake.state->duration = 3000;
    EXPECT_DOUBLE_EQ(media.audio_song_current_progress(), 0.5);
    platform::NotificationCenter::defaultCenter().removeObserver(&notices);
}

} // namespace
