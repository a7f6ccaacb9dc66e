#include "room_service/RoomMediaLink.h"

#include "media_service/VMCaptureMedia.h"
#include "platform/Log.h"
#include "platform/media/LiveConfiguration.h"

#include <mutex>

namespace {

std::mutex linkLock;

std::shared_ptr<RoomMediaLink>& linkSlot()
{
    static std::shared_ptr<RoomMediaLink> link = std::make_shared<RoomMediaLink>();
    return link;
}

} // namespace

void RoomMediaLink::startLivePush(const std::string& url)
{
    VLOG_INFO("push to %s", platform::redactStreamUrl(url).c_str());
    VMCaptureMedia::defaultCaptureMedia().startLive(platform::LiveStreamInfo{url});
}

void RoomMediaLink::setIsEnterRoom(bool entered) { m_isEnterRoom = entered; }
void RoomMediaLink::openAvsMedia() {}
bool RoomMediaLink::isQueryAvsSuc() const { return m_isQueryAvsSuc; }
void RoomMediaLink::setIsQueryAvsSuc(bool value) { m_isQueryAvsSuc = value; }
bool RoomMediaLink::isOpenAvsSuc() const { return false; }
bool RoomMediaLink::isFangjian() const { return false; }
void RoomMediaLink::updateAllVideoMic() {}
void RoomMediaLink::updateAllAudioMic() {}
int32_t RoomMediaLink::SetAvsRtmpPullUrl(int32_t, const std::string&) { return 0; }

std::shared_ptr<RoomMediaLink> RoomMediaLink::current()
{
    std::lock_guard lock(linkLock);
    return linkSlot();
}

void RoomMediaLink::setCurrent(std::shared_ptr<RoomMediaLink> link)
{
    std::lock_guard lock(linkLock);
    linkSlot() = link ? std::move(link) : std::make_shared<RoomMediaLink>();
}
