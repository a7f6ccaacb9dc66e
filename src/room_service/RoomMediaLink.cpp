/*
 * Carries the room service's requests to the capture and mic media singletons, and the media
 * side's answers back to the room client. A request is forwarded on the caller's thread and its
 * result returned unchanged; only the refusal by the media server changes thread, through the main
 * loop. One process-wide slot holds the link in use, created on first need and swapped under a
 * lock.
 */
#include "room_service/RoomMediaLink.h"

#include "media_service/VMCaptureMedia.h"
#include "media_service/VMMediaWebclientManger.h"
#include "model/VMRoomWebClientDelegate.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/media/LiveConfiguration.h"
#include "room_service/VMRoomWebClientManager.h"

#include <mutex>

namespace {

// Held only while the slot is read or swapped, setRoomLink included; code reached from there must
// not come back for the link, or it would wait on itself.
std::mutex linkLock;

// Returns the slot by reference so that setCurrent can assign to it, which makes holding linkLock
// the caller's duty.
std::shared_ptr<RoomMediaLink>& linkSlot()
{
    // The initialiser runs once, on the first current() or setCurrent(), so the media singleton is
    // also first reached then and not at program start.
    static std::shared_ptr<RoomMediaLink> link = [] {
        auto made = std::make_shared<RoomMediaLink>();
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

void RoomMediaLink::startLivePush(const std::string& url)
{
    // The address is redacted for the log alone; startLive receives it unchanged.
    VLOG_INFO("push to %s", platform::redactStreamUrl(url).c_str());
    VMCaptureMedia::defaultCaptureMedia().startLive(platform::LiveStreamInfo{url});
}

// From here down the service holds the flags and mics, so replacing the link with another built-in
// one loses none of them.
void RoomMediaLink::setIsEnterRoom(bool entered) { media().setIsEnterRoom(entered); }
void RoomMediaLink::openAvsMedia() { media().openAvsMedia(); }
bool RoomMediaLink::isQueryAvsSuc() const { return media().isQueryAvsSuc(); }
void RoomMediaLink::setIsQueryAvsSuc(bool value) { media().setIsQueryAvsSuc(value); }
bool RoomMediaLink::isOpenAvsSuc() const { return media().isOpenAvsSuc(); }
bool RoomMediaLink::isFangjian() const { return media().isFangjian(); }
bool RoomMediaLink::isMine() const { return media().isMine(); }
std::shared_ptr<VMMicInfoItem> RoomMediaLink::speakerMicInfoItem() const { return media().speakerMicInfoItem(); }
void RoomMediaLink::addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>& item) { media().addAvsInfoItem(item); }
void RoomMediaLink::createAvsMeaia() { media().createAvsMeaia(); }
void RoomMediaLink::createAvsMicWithNumber(int32_t micIndex) { media().createAvsMicWithNumber(micIndex); }
void RoomMediaLink::closeAvsMicWithIndex(int32_t micIndex) { media().closeAvsMicWithIndex(micIndex); }
void RoomMediaLink::closeAvsMicWithIndexNum(int32_t micIndex) { media().closeAvsMicWithIndexNum(micIndex); }
void RoomMediaLink::openAvsMicWithIndexNum(int32_t micIndex) { media().openAvsMicWithIndexNum(micIndex); }
void RoomMediaLink::startSpeaker(const std::shared_ptr<VMMicInfoItem>& mic) { media().startSpeaker(mic); }
void RoomMediaLink::stopSpeaker() { media().stopSpeaker(); }
void RoomMediaLink::updateAllVideoMic() { media().updateAllVideoMic(); }
void RoomMediaLink::updateAllAudioMic() { media().updateAllAudioMic(); }

int32_t RoomMediaLink::SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url)
{
    return media().SetAvsRtmpPullUrl(micIndex, url);
}

int32_t RoomMediaLink::SetAvsRtmpPushUrl(const std::string& url)
{
    return media().SetAvsRtmpPushUrl(url);
}

int32_t RoomMediaLink::sendSpeakerInfoWithIndex(int32_t micIndex)
{
    auto client = VMRoomWebClientManager::defaultWebClient();
    // With no room client nothing is sent and the result is 0.
    return client ? client->sendSpeakerInfoWithIndex(micIndex) : 0;
}

void RoomMediaLink::OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem)
{
    // The client is held in a local for the length of the call; without one the measurement is
    // dropped.
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->OnCalcTRR(avsInfoItem);
}

void RoomMediaLink::avsAuthFailed()
{
    // Returns before the delegate has heard anything: the task captures nothing and finds the
    // delegate only when the main loop runs it.
    platform::MainLoop::main().post([] {
        if (auto delegate = VMRoomWebClientDelegate::roomClientDelegate())
            delegate->avsAuthFailed();
    });
}

std::shared_ptr<RoomMediaLink> RoomMediaLink::current()
{
    std::lock_guard lock(linkLock);
    // The caller shares ownership, so a link replaced in mid-call lives until the caller lets go.
    return linkSlot();
}

void RoomMediaLink::setCurrent(std::shared_ptr<RoomMediaLink> link)
{
    std::lock_guard lock(linkLock);
    // The slot is never left null: a null argument is replaced by a new built-in link, so
    // current() needs no check.
    linkSlot() = link ? std::move(link) : std::make_shared<RoomMediaLink>();
    media().setRoomLink(linkSlot().get());
}
