/*
 * Passes calls between the room client and the media side, keeping no state beyond which link is
 * current. Calls towards the media side go straight to the capture and mic media singletons; calls
 * coming back go to the room client, or to the room delegate by way of the main loop. The current
 * link sits in one slot under a lock, and filling that slot also registers the link with the mic
 * media service.
 */
#include "room_service/MediaRoomLink.h"

#include "media_service/VMCaptureMedia.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"
#include "platform/media/LiveConfiguration.h"
#include "room_service/VMRoomWebClientManager.h"

#include <mutex>

namespace {

// Guards the slot, not the calls made on a link. It is not recursive, so nothing that setRoomLink
// runs may call current() or setCurrent().
std::mutex linkLock;

// Callers hold linkLock, since they get a reference to the slot itself. The first call builds and
// registers the built-in link, even when it comes from setCurrent, which then replaces it.
std::shared_ptr<MediaRoomLink>& linkSlot()
{
    static std::shared_ptr<MediaRoomLink> link = [] {
        auto made = std::make_shared<MediaRoomLink>();
        // The service gets a bare pointer; the shared_ptr in the static slot keeps the link alive.
        VMMediaWebclientManger::defaultWebClient().setRoomLink(made.get());
        return made;
    }();
    return link;
}

VMMediaWebclientManger& media()
{
    return VMMediaWebclientManger::defaultWebClient();
}

} // namespace

void MediaRoomLink::startLivePush(const std::string& url)
{
    // The log gets the redacted address, the capture kit the whole one.
    VLOG_INFO("push to %s", platform::redactStreamUrl(url).c_str());
    VMCaptureMedia::defaultCaptureMedia().startLive(platform::LiveStreamInfo{url});
}

// These forwarders cache nothing: a flag read through the link is whatever the service answers at
// that moment.
void MediaRoomLink::setIsEnterRoom(bool entered) { media().setIsEnterRoom(entered); }
void MediaRoomLink::openAvsMedia() { media().openAvsMedia(); }
bool MediaRoomLink::isQueryAvsSuc() const { return media().isQueryAvsSuc(); }
void MediaRoomLink::setIsQueryAvsSuc(bool value) { media().setIsQueryAvsSuc(value); }
bool MediaRoomLink::isOpenAvsSuc() const { return media().isOpenAvsSuc(); }
bool MediaRoomLink::isFangjian() const { return media().isFangjian(); }
bool MediaRoomLink::isMine() const { return media().isMine(); }
std::shared_ptr<VMMicInfoItem> MediaRoomLink::speakerMicInfoItem() const { return media().speakerMicInfoItem(); }
void MediaRoomLink::addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>& item) { media().addAvsInfoItem(item); }
void MediaRoomLink::createAvsMeaia() { media().createAvsMeaia(); }
void MediaRoomLink::createAvsMicWithNumber(int32_t micIndex) { media().createAvsMicWithNumber(micIndex); }
void MediaRoomLink::closeAvsMicWithIndex(int32_t micIndex) { media().closeAvsMicWithIndex(micIndex); }
void MediaRoomLink::closeAvsMicWithIndexNum(int32_t micIndex) { media().closeAvsMicWithIndexNum(micIndex); }
void MediaRoomLink::openAvsMicWithIndexNum(int32_t micIndex) { media().openAvsMicWithIndexNum(micIndex); }
void MediaRoomLink::startSpeaker(const std::shared_ptr<VMMicInfoItem>& mic) { media().startSpeaker(mic); }
void MediaRoomLink::stopSpeaker() { media().stopSpeaker(); }
void MediaRoomLink::updateAllVideoMic() { media().updateAllVideoMic(); }
void MediaRoomLink::updateAllAudioMic() { media().updateAllAudioMic(); }

int32_t MediaRoomLink::SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url)
{
    return media().SetAvsRtmpPullUrl(micIndex, url);
}

int32_t MediaRoomLink::SetAvsRtmpPushUrl(const std::string& url)
{
    return media().SetAvsRtmpPushUrl(url);
}

int32_t MediaRoomLink::sendSpeakerInfoWithIndex(int32_t micIndex)
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    // Without a room client the answer is 0.
    return client ? client->sendSpeakerInfoWithIndex(micIndex) : 0;
}

void MediaRoomLink::OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem)
{
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->OnCalcTRR(avsInfoItem);
}

void MediaRoomLink::avsAuthFailed()
{
    platform::MainLoop::main().post(platform::UserSession::bound([] {
        // The delegate is looked up when the task runs on the main loop, so one that has gone by
        // then is skipped.
        if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
            delegate->avsAuthFailed();
    }));
}

std::shared_ptr<MediaRoomLink> MediaRoomLink::current()
{
    std::lock_guard lock(linkLock);
    // Returns a copy, so the caller's link outlives a later setCurrent.
    return linkSlot();
}

void MediaRoomLink::setCurrent(std::shared_ptr<MediaRoomLink> link)
{
    std::lock_guard lock(linkLock);
    // Null makes a fresh built-in link; it does not bring back the first one.
    linkSlot() = link ? std::move(link) : std::make_shared<MediaRoomLink>();
    media().setRoomLink(linkSlot().get());
}
