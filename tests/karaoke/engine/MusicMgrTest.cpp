// The music manager with its stage and mic stream: ticks by received audio,
// the sample window, and a sung song scored end to end while a second thread
// feeds the stream.
#include "SongFiles.h"

#include "karaoke/engine/CMusicMgr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace {

struct RecordingListener : IScoreListener {
    void OnStop() override { ++stops; }
    void OnSentenceScore(int32_t sentence, const SentenceScore& score) override
    {
        std::lock_guard<std::mutex> guard(lock);
        sentences.push_back(sentence);
        scores.push_back(score);
    }
    void OnPitch(float time, int32_t pitch) override
    {
        std::lock_guard<std::mutex> guard(lock);
        times.push_back(time);
        shown.push_back(pitch);
        ++pitches;
    }

    std::mutex lock;
    std::atomic<int> stops{0};
    std::atomic<int> pitches{0};
    std::vector<float> times;
    std::vector<int32_t> shown;
    std::vector<int32_t> sentences;
    std::vector<SentenceScore> scores;
};

class MusicMgrTest : public testing::Test {
protected:
    void SetUp() override
    {
        MusicContext context;
        context.listener = &m_listener;
        m_manager.SetContext(context);
        m_manager.Create(&m_playback, &m_stage, &m_stream);
    }
    void load(const std::string& csv)
    {
        m_image = songfiles::fromCsv(csv);
        ASSERT_TRUE(m_stage->LoadSong(m_image.data(), int32_t(m_image.size())));
    }
    void put(const std::vector<int16_t>& samples)
    {
        m_stream->PutSamples(reinterpret_cast<const uint8_t*>(samples.data()), int32_t(samples.size() * 2));
    }

    RecordingListener m_listener;
    CMusicMgr m_manager;
    ISPlayBack* m_playback = nullptr;
    ISSongStage* m_stage = nullptr;
    ISMicStream* m_stream = nullptr;
    std::vector<uint8_t> m_image;
};

const char* kShortSong = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
                         "1, 0, Lyric_t, \"<sentence>la\"\n1, 0, Note_on_c, 0, 60, 90\n"
                         "1, 1920, Note_off_c, 0, 60, 0\n1, 1920, End_track\n0, 0, End_of_file\n";

TEST_F(MusicMgrTest, VersionPartsAndThreshold)
{
    EXPECT_EQ(m_manager.GetVersion(), 18022937);
    ASSERT_NE(m_playback, nullptr);
    EXPECT_EQ(m_playback->Stub0(), -1);
    EXPECT_EQ(m_playback->Stub8(), 0.0);
    // No score logic before a song is loaded.
    EXPECT_FALSE(m_stream->SetShiftThreshold(5.0f));
    load(kShortSong);
    EXPECT_TRUE(m_stream->SetShiftThreshold(5.0f));
    m_stage->UnloadSong();
    EXPECT_FALSE(m_stream->SetShiftThreshold(5.0f));
}

TEST_F(MusicMgrTest, FirstTickAtPointTwoSecondsThenEveryTenth)
{
    load(kShortSong);
    m_stream->Start(44100, 0);
    const std::vector<int16_t> chunk(441, 0);  // 10 ms
    for (int i = 0; i < 50; ++i) {
        put(chunk);
        m_manager.Process();
        if (i == 0) {
            EXPECT_FLOAT_EQ(m_stage->GetTime(), 0.0f) << "441 samples are not yet time";
        }
    }
    ASSERT_EQ(m_listener.times.size(), 4u);
    const float expected[] = {0.2f, 0.3f, 0.4f, 0.5f};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(m_listener.times[i], expected[i], 0.0101) << i;
    EXPECT_NEAR(m_stage->GetTime(), 0.5f, 0.001);
}

TEST_F(MusicMgrTest, NoTickWithoutSongOrStart)
{
    const std::vector<int16_t> chunk(4410, 0);
    put(chunk);  // not started: dropped
    m_manager.Process();
    m_stream->Start(44100, 0);
    for (int i = 0; i < 5; ++i) {
        put(chunk);
        m_manager.Process();
    }
    EXPECT_EQ(m_listener.pitches, 0);
}

TEST_F(MusicMgrTest, MoreThanHalfASecondAtOnceKeepsTheLastHalfSecond)
{
    m_stream->Start(44100, 0);
    std::vector<int16_t> ramp(33075);  // 0.75 s
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = int16_t(i % 30000);
    put(ramp);
    auto* stream = static_cast<CMicStream*>(m_stream);
    const std::vector<int16_t> window = stream->CopyWindow();
    ASSERT_EQ(window.size(), 22050u);
    EXPECT_TRUE(std::equal(window.begin(), window.end(), ramp.end() - 22050));
    EXPECT_EQ(stream->GetSamplesReceived(), 33075);
    // A shorter feed slides the window.
    put(std::vector<int16_t>{-1, -2});
    const std::vector<int16_t> slid = stream->CopyWindow();
    EXPECT_EQ(slid[22047], ramp.back());
    EXPECT_EQ(slid[22048], -1);
    EXPECT_EQ(slid[22049], -2);
    m_stream->Stop();
    EXPECT_EQ(m_listener.stops, 1);
}

TEST_F(MusicMgrTest, ASungA440OnKey69IsPitch81FoldedOntoTheKey)
{
    struct Row {
        float hz;
        float pitch;
    };
    const Row rows[] = {{440.0f, 81.0f}, {220.0f, 69.0f}, {880.0f, 93.0f}, {0.0f, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(CMicStream::VoicePitch(row.hz), row.pitch) << row.hz;

    // Key 69 for 2 s, sung at 440 Hz through the stream: the voice is pitch
    // 81, an octave above the key, and the score folds it onto the key.
    load("0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n"
         "1, 0, Lyric_t, \"<sentence @type=1>la\"\n1, 0, Note_on_c, 0, 69, 90\n"
         "1, 1920, Note_off_c, 0, 69, 0\n1, 1920, End_track\n0, 0, End_of_file\n");
    std::vector<int16_t> sung = songfiles::sox("synth 2.0 sawtooth 440 vol 0.3");
    ASSERT_FALSE(sung.empty());
    sung.insert(sung.end(), 13230, 0);  // 0.3 s of silence past the note
    m_stream->Start(44100, 0);
    for (size_t at = 0; at < sung.size(); at += 441) {
        put(std::vector<int16_t>(sung.begin() + std::ptrdiff_t(at),
                                 sung.begin() + std::ptrdiff_t(std::min(at + 441, sung.size()))));
        m_manager.Process();
    }
    ASSERT_GE(m_listener.shown.size(), 18u);
    // From the third tick on the analyzer has its history.
    for (size_t i = 2; i < 18; ++i)
        EXPECT_EQ(m_listener.shown[i], 69) << "tick " << i + 1 << " at " << m_listener.times[i] << " s";
    ASSERT_EQ(m_listener.sentences, (std::vector<int32_t>{0}));
    EXPECT_GE(m_listener.scores[0].match, 0.9f);
}

// Eight notes in four sentences, 0.6 s each with 0.1 s between them.
std::string melody()
{
    const int keys[] = {60, 62, 64, 65, 67, 69, 67, 65};
    std::string csv = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
    for (int i = 0; i < 8; ++i) {
        const int on = i * 672;  // 0.7 s
        const int off = on + 576;  // 0.6 s
        csv += "1, " + std::to_string(on) + ", Lyric_t, \"" + (i % 2 == 0 ? "<sentence @type=1>la" : "li") + "\"\n";
        csv += "1, " + std::to_string(on) + ", Note_on_c, 0, " + std::to_string(keys[i]) + ", 90\n";
        csv += "1, " + std::to_string(off) + ", Note_off_c, 0, " + std::to_string(keys[i]) + ", 0\n";
    }
    return csv + "1, 5376, End_track\n0, 0, End_of_file\n";
}

// The melody eight times over: 64 notes in 32 sentences, 44.8 s, long
// enough for the key-shift detector (141 samples on notes) to decide half way.
std::string longMelody()
{
    const int keys[] = {60, 62, 64, 65, 67, 69, 67, 65};
    std::string csv = "0, 0, Header, 1, 1, 480\n1, 0, Start_track\n1, 0, Tempo, 500000\n";
    for (int i = 0; i < 64; ++i) {
        const int on = i * 672;
        const int off = on + 576;
        csv += "1, " + std::to_string(on) + ", Lyric_t, \"" + (i % 2 == 0 ? "<sentence @type=1>la" : "li") + "\"\n";
        csv += "1, " + std::to_string(on) + ", Note_on_c, 0, " + std::to_string(keys[i % 8]) + ", 90\n";
        csv += "1, " + std::to_string(off) + ", Note_off_c, 0, " + std::to_string(keys[i % 8]) + ", 0\n";
    }
    return csv + "1, " + std::to_string(64 * 672) + ", End_track\n0, 0, End_of_file\n";
}

// The song sung by sox at each note's frequency times `ratio`, then 0.6 s of
// silence past the end; the melody `times` times over.
std::vector<int16_t> voice(double ratio, int times = 1)
{
    const int keys[] = {60, 62, 64, 65, 67, 69, 67, 65};
    std::vector<int16_t> samples;
    const std::vector<int16_t> gap(4410, 0);
    std::map<int, std::vector<int16_t>> notes;  // sox once per key
    for (int n = 0; n < 8 * times; ++n) {
        const int key = keys[n % 8];
        const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0) * ratio;
        auto& note = notes[key];
        if (note.empty())
            note = songfiles::sox("synth 0.6 sawtooth " + std::to_string(hz) + " vol 0.3");
        samples.insert(samples.end(), note.begin(), note.end());
        samples.insert(samples.end(), gap.begin(), gap.end());
    }
    samples.insert(samples.end(), 26460 - 4410, 0);
    return samples;
}

// Feeds the voice from a second thread in 10 ms chunks, as an audio callback
// would, each after the process loop on this thread has caught up with the
// last. Returns the final score after the last sentence. The two threads hand
// each chunk over and wait asleep, so a loaded machine only slows the song;
// a side that stops taking its turn for kStalledTurn ends the song short,
// which the ticks' checks then show.
float sing(CMusicMgr& manager, ISMicStream& stream, RecordingListener& listener, const std::vector<int16_t>& samples)
{
    // Far past any wait for a processor; only a process loop that stopped
    // taking samples waits so long for one 10 ms chunk.
    constexpr auto kStalledTurn = std::chrono::seconds(10);
    auto& mic = static_cast<CMicStream&>(stream);
    stream.Start(44100, 0);
    std::mutex turnLock;
    std::condition_variable turn;
    int64_t processed = 0;  // under turnLock
    bool fed = false;       // under turnLock
    std::thread feeder([&] {
        for (size_t at = 0; at < samples.size(); at += 441) {
            const size_t n = std::min<size_t>(441, samples.size() - at);
            std::unique_lock hold(turnLock);
            stream.PutSamples(reinterpret_cast<const uint8_t*>(samples.data() + at), int32_t(n * 2));
            turn.notify_all();
            if (!turn.wait_for(hold, kStalledTurn, [&] { return processed >= int64_t(at + n); }))
                break;
        }
        std::lock_guard hold(turnLock);
        fed = true;
        turn.notify_all();
    });
    for (;;) {
        std::unique_lock hold(turnLock);
        if (!turn.wait_for(hold, kStalledTurn, [&] { return fed || mic.GetSamplesReceived() > processed; }))
            break;
        if (fed)
            break;
        const int64_t received = mic.GetSamplesReceived();
        hold.unlock();
        manager.Process();
        hold.lock();
        processed = received;
        turn.notify_all();
    }
    feeder.join();
    stream.Stop();
    std::lock_guard<std::mutex> guard(listener.lock);
    return listener.scores.empty() ? -1.0f : listener.scores.back().finalScore;
}

// Every tick told its pitch: the first at 0.2 s, then one per 0.1 s of audio
// (a tick falls on the first chunk boundary at or past its time).
void expectTicks(RecordingListener& listener, size_t samples)
{
    std::lock_guard<std::mutex> guard(listener.lock);
    ASSERT_FALSE(listener.times.empty());
    EXPECT_NEAR(listener.times.front(), 0.2f, 0.0001);
    for (size_t i = 1; i < listener.times.size(); ++i) {
        const float step = listener.times[i] - listener.times[i - 1];
        EXPECT_TRUE(step > 0.0999f && step < 0.1101f) << "tick " << i << " after " << step << " s";
    }
    EXPECT_GE(listener.times.back(), float(samples) / 44100.0f - 0.11f);
}

TEST_F(MusicMgrTest, SungSongScoresFarAboveTheSameVoiceAFifthOff)
{
    load(melody());
    const auto inTune = voice(1.0);
    const float good = sing(m_manager, *m_stream, m_listener, inTune);
    expectTicks(m_listener, inTune.size());
    EXPECT_EQ(m_listener.sentences, (std::vector<int32_t>{0, 1, 2, 3}));

    RecordingListener offListener;
    CMusicMgr offManager;
    MusicContext context;
    context.listener = &offListener;
    offManager.SetContext(context);
    ISSongStage* stage = nullptr;
    ISMicStream* stream = nullptr;
    offManager.Create(nullptr, &stage, &stream);
    ASSERT_TRUE(stage->LoadSong(m_image.data(), int32_t(m_image.size())));
    const auto offVoice = voice(1.5);
    const float off = sing(offManager, *stream, offListener, offVoice);
    expectTicks(offListener, offVoice.size());
    EXPECT_EQ(offListener.sentences, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_GE(good - off, 50.0f) << "in tune " << good << ", a fifth off " << off;
}

// A singer who sings the whole song transposed is corrected the same way up
// as down once the detector has heard enough: three, five and seven semitones
// either way score alike.
TEST_F(MusicMgrTest, TransposedSongsScoreAlikeUpAndDown)
{
    const std::string csv = longMelody();
    const std::vector<uint8_t> image = songfiles::fromCsv(csv);
    ASSERT_FALSE(image.empty());
    std::vector<std::pair<int, float>> scores;
    for (const int semitones : {-7, -5, -3, 3, 5, 7}) {
        RecordingListener listener;
        CMusicMgr manager;
        MusicContext context;
        context.listener = &listener;
        manager.SetContext(context);
        ISSongStage* stage = nullptr;
        ISMicStream* stream = nullptr;
        manager.Create(nullptr, &stage, &stream);
        ASSERT_TRUE(stage->LoadSong(image.data(), int32_t(image.size())));
        const auto sung = voice(std::pow(2.0, semitones / 12.0), 8);
        // Fed and processed on this thread, 10 ms at a time.
        stream->Start(44100, 0);
        for (size_t at = 0; at < sung.size(); at += 441) {
            const size_t n = std::min<size_t>(441, sung.size() - at);
            stream->PutSamples(reinterpret_cast<const uint8_t*>(sung.data() + at), int32_t(n * 2));
            manager.Process();
        }
        stream->Stop();
        std::lock_guard<std::mutex> guard(listener.lock);
        EXPECT_EQ(listener.sentences.size(), 32u) << semitones;
        scores.emplace_back(semitones, listener.scores.empty() ? -1.0f : listener.scores.back().finalScore);
    }
    std::string table;
    float low = 100;
    float high = 0;
    for (const auto& [semitones, score] : scores) {
        table += " " + std::to_string(semitones) + ": " + std::to_string(score);
        low = std::min(low, score);
        high = std::max(high, score);
    }
    RecordProperty("scores", table);
    EXPECT_LE(high - low, 5.0f) << table;
    EXPECT_GE(low, 30.0f) << table;
}

} // namespace
