// The real services behind LiveRoomPanelServices: a web API sender of the
// panels' own, the follow cache, the room client and the mic media service.
#include "live_room/LiveRoomPanelServices.h"

#include "media_service/VMMediaWebclientManger.h"
#include "model/XXUserCacheManager.h"
#include "room_service/VMRoomWebClientManager.h"

namespace {

// Passes calls on and keeps no room or follow state of its own. The singletons are looked up at
// the call and not stored, so their state is read as it is at that moment.
class PanelServiceLink : public LiveRoomPanelServices {
public:
    void GetUserInfo(int64_t userId, XXUserCallback callback) override { m_calls.GetUserInfo(userId, std::move(callback)); }
    void getFollowNum(int64_t userId, XXSuccessCallback callback) override
    {
        m_calls.getFollowNum(userId, std::move(callback));
    }
    void getFanNum(int64_t userId, XXSuccessCallback callback) override { m_calls.getFanNum(userId, std::move(callback)); }
    void getUserLevelCallBack(int64_t userId, XXSuccessCallback callback) override
    {
        m_calls.getUserLevelCallBack(userId, std::move(callback));
    }
    void GetAnchorLiveStatus(int64_t userId, XXSuccessCallback callback) override
    {
        m_calls.GetAnchorLiveStatus(userId, std::move(callback));
    }
    void follow(int64_t targetId, bool isFollow, XXCodeCallback callback) override
    {
        m_calls.follow(targetId, isFollow, std::move(callback));
    }

    std::vector<int64_t> focusIDs() override { return XXUserCacheManager::instance().focusIDs(); }
    bool isFocusWithID(int64_t userId) override { return XXUserCacheManager::instance().isFocusWithID(userId); }
    // The cache answers with the user item as well, which the panels' callback does not take, so
    // it is dropped here. The wrapper also lets a caller pass an empty callback. The returned bool
    // is the cache's own.
    bool isFocusWithIDCallBack(int64_t userId, std::function<void(bool)> callback) override
    {
        return XXUserCacheManager::instance().isFocusWithIDCallBack(
            userId, [callback = std::move(callback)](bool following, std::shared_ptr<VMUserItem>) {
                if (callback)
                    callback(following);
            });
    }
    void updateUserID(int64_t userId, bool isFocus) override { XXUserCacheManager::instance().updateUserID(userId, isFocus); }

    int32_t SendChatID(int64_t targetId, const std::string& content, int32_t chatType) override
    {
        return VMRoomWebClientManager::defaultWebClient()->SendChatID(targetId, content, chatType);
    }
    int32_t liveZovuManageUserWithUserID(int64_t targetId, int32_t type, int32_t otherParam,
                                         const std::string& text) override
    {
        return VMRoomWebClientManager::defaultWebClient()->liveZovuManageUserWithUserID(targetId, type, otherParam,
                                                                                        text);
    }
    int32_t manageUserWithUserID(const std::shared_ptr<VMUserItem>& target, int32_t type, int32_t otherParam,
                                 const std::string& text) override
    {
        return VMRoomWebClientManager::defaultWebClient()->manageUserWithUserID(target, type, otherParam, text);
    }
    bool manageMicWithUserID(int64_t userId, int32_t type, int32_t micIndex) override
    {
        return VMRoomWebClientManager::defaultWebClient()->manageMicWithUserID(userId, type, micIndex);
    }
    void SendLike() override { VMRoomWebClientManager::defaultWebClient()->SendLike(); }
    void applyMic() override { VMRoomWebClientManager::defaultWebClient()->applyMic(); }
    void stopSpeak() override { VMRoomWebClientManager::defaultWebClient()->stopSpeak(); }
    // Goes to the web API sender, as does GetAnchorLiveInfo, although the mic requests just above
    // go to the room client.
    void GetAnchorList(int64_t familyId, int32_t page, XXUserListCallback callBack) override
    {
        m_calls.GetAnchorList(familyId, page, std::move(callBack));
    }
    void GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack) override
    {
        m_calls.GetAnchorLiveInfo(anchorId, std::move(callBack));
    }

    // The flag is kept in the media service, so a value set through a panel is seen by others who
    // read it there.
    bool isFangjian() override { return VMMediaWebclientManger::defaultWebClient().isFangjian(); }
    void setIsFangjian(bool value) override { VMMediaWebclientManger::defaultWebClient().setIsFangjian(value); }

private:
    // A sender belonging to this object, which is itself a static in shared(), so it lasts until
    // the program ends.
    NSObjectXX m_calls;
};

// Returns a reference to the slot, so that install() can write what shared() reads. A static
// inside the function is made on first use, so it does not depend on the order in which other
// globals are built.
std::shared_ptr<LiveRoomPanelServices>& installedPanelServices()
{
    static std::shared_ptr<LiveRoomPanelServices> services;
    return services;
}

} // namespace

LiveRoomPanelServices& LiveRoomPanelServices::shared()
{
    // Built on the first call, even when a replacement is installed, and kept, so taking the
    // replacement away brings back this same object.
    static PanelServiceLink real;
    // The reference to an installed object lasts only as long as that object: a later install()
    // may drop its last owner, so callers should ask again and not keep the result.
    return installedPanelServices() ? *installedPanelServices() : real;
}

// The follow goes through this object, but the private line goes through shared() when the answer
// comes. The answer therefore does not hold this object, and the line uses whatever services are
// installed by then.
void LiveRoomPanelServices::followAndTell(int64_t targetId, XXCodeCallback callback)
{
    // The room hears of the follow in the session that made it, whoever asked.
    follow(targetId, true,
           platform::UserSession::bound([targetId, callback = std::move(callback)](int64_t code, const std::string& message) {
               // Code 0 means the follow was made; with any other code the line is skipped and the
               // callback below still gets the code and message.
               if (code == 0)
                   shared().SendChatID(targetId, kFollowLine, 2);
               // Comes after the line was sent, and an empty callback is allowed.
               if (callback)
                   callback(code, message);
           }));
}

void LiveRoomPanelServices::install(std::shared_ptr<LiveRoomPanelServices> services)
{
    // The slot takes a share in the new object and gives up its share in the old one. Null empties
    // it, and shared() then falls back to the real services.
    installedPanelServices() = std::move(services);
}
