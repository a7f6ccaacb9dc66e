// The player module: the mixer's precondition, the gains, which lyric file
// loads the view, the mix bounds, and what stop does to the view.
#include "AudioFiles.h"
#include "PlayerTestSupport.h"
#include "../engine/SongFiles.h"
#include "../lyrics/LyricFiles.h"

#include "karaoke/player/CPlayerModule.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

using namespace player_test;

namespace {

struct ModuleDeleter {
    void operator()(IPlayerModule* m) const { m->Release(); }
};
using ModulePtr = std::unique_ptr<IPlayerModule, ModuleDeleter>;

ModulePtr makeModule()
{
    return ModulePtr(CreatePlayerModule());
}

TEST(PlayerModule, MixerNeedsAMusicPathFirst)
{
    test_support::LogCapture log;
    auto module = makeModule();
    EXPECT_EQ(module->MixerInit(44100, 2, 44100, 2), -1);
    EXPECT_TRUE(log.contains("Please Init Player First!"));
    module->InitPlayer(audio_files::shortWav());
    EXPECT_EQ(module->MixerInit(44100, 2, 44100, 2), 0);
    EXPECT_TRUE(module->IsInitialized());
    module->MixerUninit();
}

TEST(PlayerModule, VolumesAreAmplitudes)
{
    auto module = makeModule();
    EXPECT_EQ(module->SetVoiceVolume(0), 1.0f);
    EXPECT_EQ(module->GetVoiceVolume(), 1.0f);
    EXPECT_EQ(module->SetVoiceVolume(-6), 0.5f);
    module->SetMusicVolume(6);
    EXPECT_EQ(module->GetMusicVolume(), 1.95f);
}

TEST(PlayerModule, WithoutAFileItAnswersZeroAndFalse)
{
    auto module = makeModule();
    module->InitPlayer("/nonexistent/song.mp3");
    module->StartPlay();
    EXPECT_FALSE(module->IsInitialized());
    EXPECT_FALSE(module->IsPlaying());
    EXPECT_FALSE(module->IsMdone());
    EXPECT_EQ(module->GetTotalDuration(), 0);
    EXPECT_EQ(module->GetCurrentTime(), 0);
}

// Leaving a room stops the song and lets go of the module, whether or not a
// song was ever loaded: with no queue there is nothing to stop, and nothing
// to warn about. A song that played stops quietly too.
TEST(PlayerModule, StoppingWithNothingToStopLogsNoError)
{
    struct Row {
        const char* why;
        std::function<void(IPlayerModule&)> before;
    };
    const Row rows[] = {
        {"no song loaded", [](IPlayerModule&) {}},
        {"a song that could not be read", [](IPlayerModule& m) { m.InitPlayer("/nonexistent/song.mp3"); }},
        {"a song loaded, never started", [](IPlayerModule& m) { m.InitPlayer(audio_files::shortWav()); }},
        {"a song that played",
         [](IPlayerModule& m) {
             m.InitPlayer(audio_files::shortWav());
             m.StartPlay();
             advance(200);
         }},
        {"a song stopped twice",
         [](IPlayerModule& m) {
             m.InitPlayer(audio_files::shortWav());
             m.StartPlay();
             m.StopPlay();
         }},
    };
    for (const Row& row : rows) {
        test_support::LogCapture log;
        {
            auto module = makeModule();
            row.before(*module);
            module->StopPlay();  // the room is left
            EXPECT_FALSE(module->IsPlaying()) << row.why;
        }  // and the module let go of
        EXPECT_FALSE(log.contains("ERROR STOPPING QUEUE!")) << row.why << ":\n" << log.text();
    }
}

TEST(PlayerModule, TheLyricSuffixChoosesTheReader)
{
    const auto dir = std::filesystem::temp_directory_path() / ("velmora-lyric-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto song = songfiles::fromFixture("two_sentences.csv");
    ASSERT_FALSE(song.empty());
    const std::string rar = "<?xml version=\"1.0\"?>\n<lyric><line><word ly=\"Hi\" b=\"1\" e=\"2\"/></line>"
                            "<line><word ly=\"there\" b=\"2\" e=\"3\"/></line></lyric></RsLyric>";
    for (const char* name : {"song.mdm", "song.MDM", "song.mdm.txt"})
        lyric_files::write(dir / name, song);
    for (const char* name : {"song.rar", "song.RAR"})
        lyric_files::write(dir / name, lyric_files::image(rar));
    struct Row {
        const char* name;
        size_t lines;
        const char* why;
    };
    const Row rows[] = {
        {"song.mdm", 2, "a song file: its two sentences"},
        {"song.rar", 2, "a lyric file: its two lines"},
        {"song.MDM", 0, "the suffix test is case-sensitive"},
        {"song.RAR", 0, "also for lyric files"},
        {"song.mdm.txt", 0, "another suffix"},
    };
    for (const Row& row : rows) {
        auto module = makeModule();
        auto view = module->InitPlayerWithLrc(audio_files::shortWav(), (dir / row.name).string(), nullptr, 10, 20,
                                              300, 80);
        ASSERT_TRUE(view) << row.why;
        EXPECT_EQ(view->frame(), ui::Rect(10, 20, 300, 80));
        EXPECT_EQ(view->superview(), nullptr) << "the caller places it";
        EXPECT_EQ(view->soundLrcData().size(), row.lines) << row.why;
    }
    std::filesystem::remove_all(dir);
}

TEST(PlayerModule, StopLetsGoOfTheViewAndDoesNotRewind)
{
    recording()->samples.clear();
    CPlayerModule* module = static_cast<CPlayerModule*>(CreatePlayerModule());
    ModulePtr owner(module);
    auto view = module->InitPlayerWithLrc(audio_files::stereoWav(), "", nullptr, 0, 0, 100, 40);
    module->StartPlay();
    advance(500);
    EXPECT_TRUE(module->IsPlaying());
    module->StopPlay();
    EXPECT_FALSE(module->lrcView());
    EXPECT_FALSE(module->IsPlaying());
    const int64_t next = module->player()->currentPacket();
    module->ResumePlay();
    advance(100);
    EXPECT_GE(module->player()->currentPacket(), next);
    module->StartPlay();
    EXPECT_NEAR(module->GetCurrentTime(), 0, 1) << "start plays from the beginning";
}

TEST(PlayerModule, TheMixNeverPassesEitherBuffer)
{
    auto module = makeModule();
    module->InitPlayer(audio_files::shortWav());
    ASSERT_EQ(module->MixerInit(44100, 2, 44100, 2), 0);
    module->SetMusicVolume(0);
    module->SetVoiceVolume(0);
    std::vector<int16_t> voice(2048, 1000);
    std::vector<int16_t> out(4, 0);
    EXPECT_EQ(module->MixerGetMixedAudio(voice.data(), int32_t(voice.size() * 2), out.data(), 8), 0);
    EXPECT_EQ(voice[4], 1000) << "the voice past the output's length is not touched";
    // A longer output than voice: only the voice's samples are mixed.
    std::vector<int16_t> shortVoice(2, 0);
    std::vector<int16_t> longOut(2048, 0);
    EXPECT_EQ(module->MixerGetMixedAudio(shortVoice.data(), 4, longOut.data(), 4096), 0);
    module->MixerUninit();
}

// Once the accompaniment has ended the render has nothing more to give: the
// mix is the voice alone, as it came in, never mixed with what the caller's
// buffer held (the last buffer, or the voice fed back).
TEST(PlayerModule, AfterTheAccompanimentEndsTheMixIsTheVoiceAlone)
{
    auto module = makeModule();
    module->InitPlayer(audio_files::shortWav());  // 1 s: 44,100 frames
    ASSERT_EQ(module->MixerInit(44100, 2, 44100, 2), 0);
    module->SetMusicVolume(0);
    module->SetVoiceVolume(0);
    constexpr size_t kSamples = 2048;  // 1,024 frames a read
    constexpr int kBytes = int(kSamples * 2);
    std::vector<int16_t> voice(kSamples);
    std::vector<int16_t> out(kSamples);
    bool heardAccompaniment = false;
    for (int read = 0; read < 90; ++read) {
        SCOPED_TRACE("read " + std::to_string(read));
        // A quiet voice (under the limiter's knee, so unchanged at 0 dB),
        // and an output buffer that still holds the last mix.
        for (size_t i = 0; i < kSamples; ++i)
            voice[i] = int16_t(500 + int(i % 997));
        const std::vector<int16_t> voiceIn = voice;
        std::fill(out.begin(), out.end(), int16_t(7777));
        EXPECT_EQ(module->MixerGetMixedAudio(voice.data(), kBytes, out.data(), kBytes), 0);
        if (read < 40) {
            heardAccompaniment = heardAccompaniment || out != voiceIn;
        } else if (read >= 44) {
            // 44 reads pass the file's 44,100 frames.
            ASSERT_EQ(out, voiceIn) << "the accompaniment's band is silent after its end";
            ASSERT_EQ(voice, voiceIn);
        }
    }
    EXPECT_TRUE(heardAccompaniment) << "the mix held the accompaniment while it lasted";
    module->MixerUninit();
}

} // namespace
