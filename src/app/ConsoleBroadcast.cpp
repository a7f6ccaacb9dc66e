#include "ConsoleBroadcast.h"

#include "ConsoleOutput.h"
#include "ConsoleRoomScreen.h"

#include "media_service/VMCaptureMedia.h"
#include "model/ModelContext.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMRoomItem.h"
#include "platform/MainLoop.h"
#include "platform/media/LiveConfiguration.h"
#include "platform/media/LiveSession.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/VMRoomWebClientManager.h"
#include "web_api/NSObjectXX.h"

#include <cstdio>

namespace {

constexpr auto kWatchPeriod = std::chrono::milliseconds(200);

// The room service's own link, which also lets the console hear the push URL
// it hands to the capture kit.
class ConsolePushLink : public MediaRoomLink {
public:
    explicit ConsolePushLink(std::function<void(const std::string&)> heard) : m_heard(std::move(heard)) {}
    void startLivePush(const std::string& url) override
    {
        MediaRoomLink::startLivePush(url);
        m_heard(url);
    }

private:
    std::function<void(const std::string&)> m_heard;
};

std::string framesText(const platform::LiveSession& session)
{
    return std::to_string(session.videoFramesPushed()) + " video and " + std::to_string(session.audioFramesPushed())
        + " audio frames";
}

} // namespace

ConsoleBroadcast::ConsoleBroadcast(std::shared_ptr<ConsoleRoomScreen> screen) : m_screen(std::move(screen))
{
    m_link = std::make_shared<ConsolePushLink>(
        [heard = m_scope.bind([this](const std::string& url) { pushUrl(url); })](const std::string& url) {
            // Kernel thread: the capture kit has the URL already. The link
            // may outlive the broadcast, so what it posts is the bound call,
            // which keeps the broadcast's rule.
            platform::MainLoop::main().post(platform::sessionFree([heard, url] { heard(url); }));
        });
    MediaRoomLink::setCurrent(m_link);
}

ConsoleBroadcast::~ConsoleBroadcast()
{
    if (m_active)
        tearDown();
    // Answers already posted are dropped.
    m_scope.invalidate();
    platform::MainLoop::main().cancelPrevious(this);
    MediaRoomLink::setCurrent(nullptr);
}

void ConsoleBroadcast::begin(std::function<void(bool)> answered)
{
    m_answered = std::move(answered);
    m_active = true;
    m_loggingIn = false;
    m_heardUrl = false;
    m_pushing = false;
    m_retrying = false;
    m_roomId = 0;
    m_deadline = platform::MainLoop::main().now() + kPushTimeout;
}

void ConsoleBroadcast::startOnScreen(std::function<bool()> loggedIn, std::function<void(bool)> answered)
{
    begin(std::move(answered));
    m_onScreen = true;
    m_screenLoggedIn = std::move(loggedIn);
    m_heldUrl.clear();
    watch();
}

void ConsoleBroadcast::screenLoggedIn()
{
    const auto room = model::currentRoom();
    m_roomId = room ? room->ID : 0;
    if (m_roomId <= 0)
        return fail("the room screen is in no room");
    // The screen has asked for its room, started the camera behind the
    // panel and logged in as the room's owner: the lines of those steps.
    console::event("live", "room " + std::to_string(m_roomId) + " is yours to broadcast in");
    const auto [width, height] = VMCaptureMedia::defaultCaptureMedia().videoSize();
    console::event("live", "capturing " + std::to_string(width) + " x " + std::to_string(height));
    console::event("live", "logged in as the anchor of room " + std::to_string(m_roomId));
    // Ended with the program as a console broadcast is, if quit comes first.
    m_loggingIn = true;
    if (!m_heldUrl.empty())
        pushUrl(std::exchange(m_heldUrl, std::string()));
}

void ConsoleBroadcast::releaseToScreen()
{
    if (!m_active)
        return;
    reportFrames("stopped after ");
    m_active = false;
    m_pushing = false;
    m_onScreen = false;
    m_loggingIn = false;
    m_screenLoggedIn = nullptr;
    platform::MainLoop::main().cancelPrevious(this, "watch");
}

void ConsoleBroadcast::start(NSObjectXX& api, std::function<void(bool)> answered)
{
    begin(std::move(answered));
    m_onScreen = false;
    auto user = model::loggedInUser();
    const std::string title = (user && !user->name().empty() ? user->name() : std::string("velmora")) + " live";
    m_screen->onAllocated = [this](const std::shared_ptr<VMRoomItem>& room, const nlohmann::json& info) {
        allocated(room, info);
    };
    api.liveZovuApplyRoom(m_screen, title, "", m_scope.bind([this](bool ok, const nlohmann::json& why) {
        if (ok || !m_active || m_roomId != 0)
            return;
        fail("no room to broadcast in" + (why.is_string() ? ": " + why.get<std::string>() : std::string()));
    }));
    watch();
}

void ConsoleBroadcast::allocated(const std::shared_ptr<VMRoomItem>& room, const nlohmann::json& info)
{
    if (!m_active)
        return;
    const auto id = info.is_object() ? info.find("roomid") : info.end();
    m_roomId = id != info.end() && id->is_number_integer() ? id->get<int64_t>() : 0;
    if (m_roomId <= 0)
        return fail("the room allocation named no room");
    auto client = VMRoomWebClientManager::defaultWebClient();
    if (!client)
        return fail("no room service");
    console::event("live", "room " + std::to_string(m_roomId) + " is yours to broadcast in");

    // The camera and microphone run before the push exists, as behind the
    // pre-live panel; the push URL finds the session running.
    auto& media = VMCaptureMedia::defaultCaptureMedia();
    media.startCapture(nullptr);
    const auto [width, height] = media.videoSize();
    console::event("live", "capturing " + std::to_string(width) + " x " + std::to_string(height));

    m_screen->onOwnerLogin = [this](bool accepted, const std::string& reason) { ownerLogin(accepted, reason); };
    client->setDelegate(m_screen);
    m_loggingIn = true;
    client->liveZovuOwnerLogin(room, info);
}

void ConsoleBroadcast::ownerLogin(bool accepted, const std::string& reason)
{
    if (!m_active)
        return;
    if (!accepted)
        return fail("the room server refused the anchor " + reason);
    console::event("live", "logged in as the anchor of room " + std::to_string(m_roomId));
}

void ConsoleBroadcast::pushUrl(const std::string& url)
{
    if (!m_active)
        return;
    // The screen's login is told first, as the address comes after it.
    if (m_onScreen && m_roomId == 0) {
        m_heldUrl = url;
        return;
    }
    // The stream key is the last part of the address: it is not shown.
    m_heardUrl = true;
    console::event("live", "push URL " + platform::redactStreamUrl(url));
}

void ConsoleBroadcast::watch()
{
    auto& loop = platform::MainLoop::main();
    if (!m_active)
        return;
    if (m_onScreen && m_roomId == 0 && m_screenLoggedIn && m_screenLoggedIn()) {
        screenLoggedIn();
        if (!m_active)
            return;
    }
    const auto* session = VMCaptureMedia::defaultCaptureMedia().liveSession();
    const auto state = session ? session->state() : platform::LiveSession::State::Ready;
    // Live once picture and sound both go out: a camera that starts slowly
    // (the room screen's preview runs beside it) would leave a viewer who
    // comes first with sound alone.
    if (!m_pushing && m_heardUrl && state == platform::LiveSession::State::Start && session->videoFramesPushed() > 0
        && session->audioFramesPushed() > 0) {
        m_pushing = true;
        const auto& video = session->videoConfiguration();
        const auto& audio = session->audioConfiguration();
        char text[160];
        std::snprintf(text, sizeof text, "pushing H.264 %d x %d at %d fps and AAC %d Hz, %d channels", video.width,
                      video.height, video.videoFrameRate, audio.audioSampleRate, audio.numberOfChannels);
        console::event("live", text);
        m_nextReport = loop.now() + kFirstReport;
        answer(true);
    } else if (!m_pushing && state == platform::LiveSession::State::Error && !m_retrying) {
        m_retrying = true;
        console::event("live", "the push did not connect; trying again every second");
    }
    if (!m_pushing && loop.now() >= m_deadline)
        return fail("no push within " + std::to_string(kPushTimeout.count() / 1000) + " s");
    if (m_pushing && session && loop.now() >= m_nextReport) {
        reportFrames("sent ");
        m_nextReport = loop.now() + kReportInterval;
    }
    loop.postDelayed(kWatchPeriod, m_scope.bind([this] { watch(); }), this, "watch");
}

void ConsoleBroadcast::reportFrames(const char* lead)
{
    if (const auto* session = VMCaptureMedia::defaultCaptureMedia().liveSession())
        console::event("live", lead + framesText(*session));
}

void ConsoleBroadcast::stop()
{
    if (!m_active)
        return;
    reportFrames("stopped after ");
    tearDown();
}

void ConsoleBroadcast::fail(const std::string& reason)
{
    console::event("error", "golive: " + reason);
    tearDown();
    answer(false);
}

void ConsoleBroadcast::answer(bool live)
{
    if (auto callback = std::exchange(m_answered, nullptr))
        callback(live);
}

void ConsoleBroadcast::tearDown()
{
    m_active = false;
    m_onScreen = false;
    m_screenLoggedIn = nullptr;
    m_pushing = false;
    platform::MainLoop::main().cancelPrevious(this, "watch");
    m_screen->onAllocated = nullptr;
    m_screen->onOwnerLogin = nullptr;
    VMCaptureMedia::defaultCaptureMedia().stopCapture();
    if (m_loggingIn) {
        m_loggingIn = false;
        if (auto client = VMRoomWebClientManager::defaultWebClient())
            client->LogOutRoom();
    }
}
