/*
 * Gives each song-list case the same starting world and the helpers to drive it. A global
 * environment first puts the main loop on the virtual clock and sends audio to a recording; SetUp
 * then builds the window, starts the peer and points the song search at it. Songs made here carry
 * addresses on that peer, download() fetches their files, and a case moves on by pump, which waits
 * for a condition, or advance, which moves the clock. The player, download folder and current song
 * outlive a case, so SetUp clears them before the next one starts.
 */
#include "KaraokeScreenFixture.h"

#include "app_kit/BSViewController.h"
#include "media_service/VMCaptureMedia.h"
#include "model/VMTempData.h"
#include "peers/ServiceRoutes.h"
#include "platform/Bundle.h"
#include "platform/MainLoop.h"
#include "platform/UserDefaults.h"
#include "platform/media/AudioOutputSink.h"
#include "platform/media/AudioQueue.h"
#include "platform/ui/ProgressHUD.h"
#include "platform/ui/ToastCenter.h"
#include "platform/ui/UIImage.h"
#include "platform/ui/UILabel.h"
#include "platform/ui/UIRender.h"
#include "support/ScreenReading.h"
#include "support/TempAppHome.h"

#include <filesystem>

namespace karaoke_test {

namespace {

const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-karaoke-screens");

// Before anything schedules on the loop: the capture singleton's timer is
// made on the clock that runs when it is first used.
class VirtualClockWorld : public ::testing::Environment {
public:
    void SetUp() override
    {
        platform::MainLoop::main().bindToCurrentThread();
        platform::MainLoop::main().useVirtualClock(true);
        platform::AudioQueue::setSinkFactory([](double rate, uint32_t channels) {
            // One static recording is shared by the sinks of all queues, so it lives on between
            // cases and holds their sound together.
            static auto recording = std::make_shared<platform::AudioRecording>();
            return std::make_unique<platform::RecordingAudioSink>(rate, channels, recording);
        });
    }
    void TearDown() override { platform::AudioQueue::setSinkFactory(nullptr); }
};
::testing::Environment* const gWorld = ::testing::AddGlobalTestEnvironment(new VirtualClockWorld);

} // namespace

void KaraokeScreenTest::SetUp()
{
    ui::setMainScreenBounds(ui::Rect(0, 0, 375, 667));
    ui::UIApplication::sharedApplication().reset();
    ui::UIApplication::sharedApplication().becomeActive();
    // Static because UIImage is handed a bare pointer: the bundle is made once and stays alive
    // between cases.
    static platform::Bundle bundle{std::filesystem::path(VELMORA_RESOURCES_DIR)};
    ui::UIImage::setBundle(&bundle);
    m_delegate.window = ui::make<ui::UIWindow>();
    m_nav = ui::make<BSNavigationController>(ui::make<BSViewController>());
    m_delegate.window->setRootViewController(m_nav);
    m_delegate.window->makeKeyAndVisible();
    // The application gets the address of a fixture member, so TearDown has to reset it before the
    // fixture goes.
    ui::UIApplication::sharedApplication().setDelegate(&m_delegate);
    ui::ToastCenter::defaultCenter().reset();
    ui::ProgressHUD::shared().dismiss();

    peers::HttpPeerRouteTable table;
    peers::addSongRoutes(table, nullptr);
    m_peer.serve(table);
    platform::UserDefaults::standard().set("VMSongSearchHost", "127.0.0.1:" + std::to_string(m_peer.port()));

    // With an error_code, a folder that can't be removed doesn't throw out of SetUp.
    std::error_code ignored;
    std::filesystem::remove_all(XXDownLoadManager::instance().getLocalPath(), ignored);
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.audio_song_stopPlay();
    media.audio_song_reset();
    VMTempData::instance().musicObj.reset();
}

void KaraokeScreenTest::TearDown()
{
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.audio_song_stopPlay();
    media.audio_song_reset();
    VMTempData::instance().musicObj.reset();
    // m_nav and the window both hold the navigation stack, so the fixture drops both. The ten
    // virtual seconds after that run timers the case left behind, while the image bundle is still
    // set.
    m_nav.reset();
    m_delegate.window.reset();
    advance(std::chrono::seconds(10));
    ui::ToastCenter::defaultCenter().reset();
    ui::ProgressHUD::shared().dismiss();
    ui::UIApplication::sharedApplication().reset();
    ui::UIImage::setBundle(nullptr);
    platform::UserDefaults::standard().removeObjectForKey("VMSongSearchHost");
}

// Returns whether pred held before the time-out; a pred that is never true simply waits it out.
bool KaraokeScreenTest::pump(const std::function<bool()>& pred, std::chrono::milliseconds timeout)
{
    return platform::MainLoop::main().runUntil(pred, timeout);
}

void KaraokeScreenTest::advance(std::chrono::milliseconds ms)
{
    platform::MainLoop::main().advance(ms);
}

// The drain runs what the push queued on the loop, so that is done before the case looks at the
// screen.
void KaraokeScreenTest::push(const std::shared_ptr<ui::UIViewController>& screen)
{
    m_nav->pushViewController(screen, false);
    platform::MainLoop::main().drain();
}

std::shared_ptr<XXMusicObj> KaraokeScreenTest::catalogueSong(size_t index) const
{
    const auto& entry = peers::songCatalogue().at(index);
    const std::string base = "http://127.0.0.1:" + std::to_string(m_peer.port());
    auto song = std::make_shared<XXMusicObj>();
    song->songid = entry.id;
    song->name = entry.name;
    song->artist = entry.artist;
    song->setSongurl(base + entry.songPath);
    song->setMusicurl(base + entry.musicPath);
    song->setDat(base + entry.datPath);
    return song;
}

peers::HttpPeerReply KaraokeScreenTest::binaryReply(size_t size)
{
    std::string bytes(size, '\0');
    // The bytes go 1, 8, 15 and on in steps of 7, wrapping at 256, so the content varies yet is
    // the same on each run.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + 1);
    return peers::HttpPeerReply::text(bytes, "application/octet-stream");
}

std::shared_ptr<XXMusicObj> KaraokeScreenTest::testSong(int64_t id, const std::string& name)
{
    // A case that wants another reply for one of the three files sets its route after this call,
    // or it would be replaced here.
    for (const char* file : {"vocal.mp3", "music.mp3", "song.mdm"})
        m_peer.route("GET", "/test/" + name + "/" + file, binaryReply());
    const std::string base = "http://127.0.0.1:" + std::to_string(m_peer.port()) + "/test/" + name + "/";
    auto song = std::make_shared<XXMusicObj>();
    song->songid = id;
    song->name = name;
    song->artist = "Singer " + name;
    song->setSongurl(base + "vocal.mp3");
    song->setMusicurl(base + "music.mp3");
    song->setDat(base + "song.mdm");
    return song;
}

// The callback counts finished downloads whether or not they succeeded, so the second assertion
// checks that the files are there. An ASSERT in a helper leaves just the helper: the calling case
// goes on.
void KaraokeScreenTest::download(const XXMusicObj& song)
{
    int done = 0;
    auto complete = XXDownLoadManager::completeBlock(platform::sessionFree(
        [&done](const std::string&, const std::string&, bool, const std::optional<XXDownLoadError>&) { ++done; }));
    auto& manager = XXDownLoadManager::instance();
    for (const std::string& url : {song.songurl(), song.musicurl(), song.dat()})
        manager.downloadWithUrl(url, nullptr, complete);
    ASSERT_TRUE(pump([&] { return done == 3; }, std::chrono::seconds(60)));
    ASSERT_TRUE(isLocal(song.songurl()) && isLocal(song.musicurl()) && isLocal(song.dat()));
}

std::string KaraokeScreenTest::localPath(const std::string& url)
{
    return XXDownLoadManager::instance().localPathWithNetUrl(url);
}

bool KaraokeScreenTest::isLocal(const std::string& url)
{
    return XXDownLoadManager::instance().isLocalWithUrl(url);
}

std::vector<std::string> KaraokeScreenTest::toasts() { return test_support::settledToasts(); }

std::vector<std::string> KaraokeScreenTest::texts(ui::UIView& root) { return test_support::shownTexts(root); }

std::string KaraokeScreenTest::snapshot(const std::string& name)
{
    return test_support::snapshotPng(window(), VELMORA_TEST_BINARY_DIR, "karaoke-snapshots", name);
}

} // namespace karaoke_test
