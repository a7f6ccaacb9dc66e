/*
 * Puts one face on several process-wide services: a call made on LiveRoomServices::shared() lands
 * here and goes on to the room client, the mic media client, the capture singleton, the HTTP core
 * or the object's own web API sender. install() swaps in another implementation for later shared()
 * calls, with a mutex around the choice. The room client is fetched by pointer and may be absent,
 * so its calls turn into no-ops or neutral answers; the media, capture and HTTP singletons come as
 * references and need no such check. Answers of web API calls return through callbacks that are
 * moved into the sender.
 */
#include "live_room/LiveRoomServiceLink.h"

#include "foundation/VMWebClientManager.h"
#include "media_service/VMCaptureMedia.h"
#include "media_service/VMMediaWebclientManger.h"
#include "room_service/VMRoomWebClientManager.h"

#include <mutex>

namespace {

// Function-local statics are built at first use, so install() and shared() work even when another
// file's static initialiser calls them. The lock covers the installed pointer only, not the calls
// made on the services afterwards.
std::mutex& installLock()
{
    static std::mutex lock;
    return lock;
}

// Null stands for "use the real services". Touch it only with installLock() held, as both callers
// do.
std::shared_ptr<LiveRoomServices>& installedServices()
{
    static std::shared_ptr<LiveRoomServices> services;
    return services;
}

} // namespace

// The returned reference carries no ownership: it stays good only while the installed object
// lives, and the next install() may drop the last share of it. Fetch it again for each call
// instead of keeping it. The real link is built on the first call even when fakes are installed.
LiveRoomServices& LiveRoomServices::shared()
{
    static LiveRoomServiceLink real;
    std::scoped_lock hold(installLock());
    return installedServices() ? *installedServices() : real;
}

void LiveRoomServices::install(std::shared_ptr<LiveRoomServices> services)
{
    std::scoped_lock hold(installLock());
    // The previous services are released inside this assignment, with the lock still held. Their
    // destructor must therefore call neither shared() nor install(), since std::mutex cannot be
    // taken twice by one thread.
    installedServices() = std::move(services);
}

std::shared_ptr<VMRoomWebClientDelegate> LiveRoomServiceLink::roomDelegate() const
{
    const auto client = VMRoomWebClientManager::defaultWebClient();
    // A missing client and a client without a delegate both read as null here.
    return client ? client->delegate() : nullptr;
}

// Nothing is remembered when there is no client: the delegate has to be set again once one exists.
void LiveRoomServiceLink::setRoomDelegate(std::weak_ptr<VMRoomWebClientDelegate> delegate)
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->setDelegate(std::move(delegate));
}

bool LiveRoomServiceLink::liveZovuUserLoginRoom(const nlohmann::json& entry)
{
    const auto client = VMRoomWebClientManager::defaultWebClient();
    // False also covers the case that there was no client to ask; the caller can't tell it from
    // the client's own refusal.
    return client && client->liveZovuUserLoginRoom(entry);
}

void LiveRoomServiceLink::liveZovuOwnerLogin(std::shared_ptr<VMRoomItem> room, const nlohmann::json& ipInfo)
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->liveZovuOwnerLogin(std::move(room), ipInfo);
}

void LiveRoomServiceLink::LiveZovuGiftList()
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->LiveZovuGiftList();
}

void LiveRoomServiceLink::GetLiveZovuData()
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->GetLiveZovuData();
}

void LiveRoomServiceLink::LogOutRoom()
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->LogOutRoom();
}

// Without a room client the gift is dropped and the caller gets no sign of it, as nothing is
// returned.
void LiveRoomServiceLink::sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName,
                                                 int32_t count)
{
    if (const auto client = VMRoomWebClientManager::defaultWebClient())
        client->sendLiveZovuGiftToUser(receiverId, giftId, giftName, count);
}

VMMediaWebclientMangerDelegate* LiveRoomServiceLink::mediaDelegate() const
{
    return VMMediaWebclientManger::defaultWebClient().delegate();
}

// Unlike the room and HTTP delegates this is a bare pointer, which can't tell that its object has
// gone. Whoever sets it must set null, or another delegate, before that object dies.
void LiveRoomServiceLink::setMediaDelegate(VMMediaWebclientMangerDelegate* delegate)
{
    VMMediaWebclientManger::defaultWebClient().setDelegate(delegate);
}

void LiveRoomServiceLink::setIsMine(bool isMine)
{
    VMMediaWebclientManger::defaultWebClient().setIsMine(isMine);
}

void LiveRoomServiceLink::setIsFangjian(bool isFangjian)
{
    VMMediaWebclientManger::defaultWebClient().setIsFangjian(isFangjian);
}

void LiveRoomServiceLink::stopSpeaker()
{
    VMMediaWebclientManger::defaultWebClient().stopSpeaker();
}

// Asks the platform directly, so the permission can be read before the capture singleton is
// touched.
platform::AVAuthorizationStatus LiveRoomServiceLink::cameraAuthorizationStatus() const
{
    return platform::CameraAccess::authorizationStatus();
}

void LiveRoomServiceLink::startCaptureWithMic(const std::shared_ptr<VMMicInfoItem>& mic)
{
    VMCaptureMedia::defaultCaptureMedia().startCapture(mic);
}

bool LiveRoomServiceLink::isSeesioning() const { return VMCaptureMedia::defaultCaptureMedia().isSeesioning(); }
bool LiveRoomServiceLink::isRecording() const { return VMCaptureMedia::defaultCaptureMedia().isRecording(); }
void LiveRoomServiceLink::startRecord() { VMCaptureMedia::defaultCaptureMedia().startRecord(); }

void LiveRoomServiceLink::startLiveZovuSpeaker()
{
    VMMediaWebclientManger::defaultWebClient().startLiveZovuSpeaker();
}

void LiveRoomServiceLink::startCapture()
{
    // The null mic item is what sets this apart from startCaptureWithMic(); passing a null mic
    // there comes to the same request.
    VMCaptureMedia::defaultCaptureMedia().startCapture(nullptr);
}

void LiveRoomServiceLink::stopCapture()
{
    VMCaptureMedia::defaultCaptureMedia().stopCapture();
}

// Only the clearing goes through this class; it has no counterpart that sets a capture delegate.
void LiveRoomServiceLink::clearCaptureDelegate()
{
    VMCaptureMedia::defaultCaptureMedia().setDelegate(nullptr);
}

void LiveRoomServiceLink::setPreView(const std::shared_ptr<ui::UIView>& preview)
{
    VMCaptureMedia::defaultCaptureMedia().setPreView(preview);
}

bool LiveRoomServiceLink::isNoAudio() const { return VMCaptureMedia::defaultCaptureMedia().isNoAudio(); }
void LiveRoomServiceLink::setNoAudio(bool noAudio) { VMCaptureMedia::defaultCaptureMedia().setNoAudio(noAudio); }
bool LiveRoomServiceLink::isFrontDevice() const { return VMCaptureMedia::defaultCaptureMedia().isFrontDevice(); }
// Takes no wanted state, as do changeFlash() and changeBeauty(), while setNoAudio() is told the
// value. A caller who needs one particular state has to read the matching getter first.
void LiveRoomServiceLink::changeCaptureDevice() { VMCaptureMedia::defaultCaptureMedia().changeCaptureDevice(); }
bool LiveRoomServiceLink::isFlash() const { return VMCaptureMedia::defaultCaptureMedia().isFlash(); }
void LiveRoomServiceLink::changeFlash() { VMCaptureMedia::defaultCaptureMedia().changeFlash(); }
bool LiveRoomServiceLink::isBeauty() const { return VMCaptureMedia::defaultCaptureMedia().isBeauty(); }
void LiveRoomServiceLink::changeBeauty() { VMCaptureMedia::defaultCaptureMedia().changeBeauty(); }

std::shared_ptr<VMWebClientDelegate> LiveRoomServiceLink::webDelegate() const
{
    return VMWebClientManager::defaultWebClient().delegate();
}

void LiveRoomServiceLink::setWebDelegate(std::weak_ptr<VMWebClientDelegate> delegate)
{
    VMWebClientManager::defaultWebClient().setDelegate(std::move(delegate));
}

void LiveRoomServiceLink::GetUserInfo(int64_t userId, UserInfoCallback callback)
{
    // Session-free as an adapter only: callback, bound by the caller, keeps its rule.
    m_calls.GetUserInfo(userId, platform::sessionFree([callback = std::move(callback)](
                                    bool success, std::shared_ptr<VMUserItem> user, const std::string&) {
        callback(success, std::move(user));
    }));
}

void LiveRoomServiceLink::getTotalAccount()
{
    // The interface gives this call no callback, so an empty argument goes in its place and the
    // caller hears no result through here.
    m_calls.getTotalAccount({});
}

void LiveRoomServiceLink::getDanmuPrice()
{
    m_calls.getDanmuPrice();
}

void LiveRoomServiceLink::isCollectRoom(int64_t roomId, ReplyCallback callBack)
{
    m_calls.isCollectRoom(roomId, std::move(callBack));
}

void LiveRoomServiceLink::getPhoneCaptcha(const std::string& phone, int32_t type, int64_t userId,
                                          CodeCallback callback)
{
    m_calls.getPhoneCaptcha(phone, type, userId, std::move(callback));
}

void LiveRoomServiceLink::liveZovuOwnerAuth(const nlohmann::json& input,
                                            ReplyCallback callBack)
{
    m_calls.liveZovuOwnerAuth(input, std::move(callBack));
}

// The delegate travels as a weak pointer, so a pending application doesn't keep the ready view
// alive.
void LiveRoomServiceLink::liveZovuApplyRoom(std::weak_ptr<VMDirectReadyViewDelegate> delegate, const std::string& theme,
                                            const std::string& location,
                                            ReplyCallback callBack)
{
    m_calls.liveZovuApplyRoom(std::move(delegate), theme, location, std::move(callBack));
}

void LiveRoomServiceLink::collectRoom(int64_t roomId, ReplyCallback callBack)
{
    m_calls.collectRoom(roomId, std::move(callBack));
}

void LiveRoomServiceLink::getRoomInfoListCallBackWithAId(int64_t anchorId,
                                                         ReplyCallback callBack)
{
    m_calls.getRoomInfoListCallBackWithAId(anchorId, std::move(callBack));
}

void LiveRoomServiceLink::closeVideoMicOfIndex(int32_t index)
{
    VMMediaWebclientManger::defaultWebClient().closeVideoMicOfIndex(index);
}

void LiveRoomServiceLink::stopVideoCapture() { VMCaptureMedia::defaultCaptureMedia().stopVideoCapture(); }
bool LiveRoomServiceLink::audio_song_isPlaying() const { return VMCaptureMedia::defaultCaptureMedia().audio_song_isPlaying(); }
void LiveRoomServiceLink::audio_song_stopPlay() { VMCaptureMedia::defaultCaptureMedia().audio_song_stopPlay(); }
void LiveRoomServiceLink::audio_song_reset() { VMCaptureMedia::defaultCaptureMedia().audio_song_reset(); }

// hostView is a bare pointer passed straight on: this layer takes no share in the view, so the
// caller must keep it alive.
void LiveRoomServiceLink::audio_song_initPlayerWithMusicFilePath(const std::string& musicPath,
                                                                 const std::string& lrcPath, ui::UIView* hostView,
                                                                 double x, double y, ui::Size size)
{
    VMCaptureMedia::defaultCaptureMedia().audio_song_initPlayerWithMusicFilePath(musicPath, lrcPath, hostView, x, y,
                                                                                size);
}

void LiveRoomServiceLink::audio_song_startPlay() { VMCaptureMedia::defaultCaptureMedia().audio_song_startPlay(); }

std::shared_ptr<ui::UIView> LiveRoomServiceLink::lrcView() const
{
    return VMCaptureMedia::defaultCaptureMedia().lrcView();
}

// A static call of the sender's class: it doesn't go through m_calls and uses no state of this
// object.
void LiveRoomServiceLink::ReportInstall(bool install) { NSObjectXX::ReportInstall(install); }
