// The services as the room's panels use them (the user card and its
// management, the share sheet): profile, counts, levels, follows and the
// follow cache, the anchor's live state, the room client's private line and
// user and mic management, and the outside share service. shared() is the
// real services unless a test installed fakes; the panels read it at each
// call. Main thread; every answer arrives on the main thread.
#pragma once

#include "web_api/NSObjectXX.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class VMUserItem;

class LiveRoomPanelServices {
public:
    virtual ~LiveRoomPanelServices() = default;

    static LiveRoomPanelServices& shared();
    // Tests: fakes in place of the real services (null puts the real ones back).
    static void install(std::shared_ptr<LiveRoomPanelServices> services);

    // Web API.
    virtual void GetUserInfo(int64_t userId, XXUserCallback callback) = 0;
    virtual void getFollowNum(int64_t userId, XXSuccessCallback callback) = 0;
    virtual void getFanNum(int64_t userId, XXSuccessCallback callback) = 0;
    virtual void getUserLevelCallBack(int64_t userId, XXSuccessCallback callback) = 0;
    virtual void GetAnchorLiveStatus(int64_t userId, XXSuccessCallback callback) = 0;
    virtual void follow(int64_t targetId, bool isFollow, XXCodeCallback callback) = 0;
    // A follow made in a room, told to the followed user by a private line.
    // The line goes once the service has answered the follow made, never for
    // one it refused or did not answer; then the callback hears the answer.
    void followAndTell(int64_t targetId, XXCodeCallback callback);
    static constexpr const char* kFollowLine = "我偷偷地关注了你~~!!";

    // The logged-in user's follow cache.
    virtual std::vector<int64_t> focusIDs() = 0;
    virtual bool isFocusWithID(int64_t userId) = 0;
    virtual bool isFocusWithIDCallBack(int64_t userId, std::function<void(bool following)> callback) = 0;
    virtual void updateUserID(int64_t userId, bool isFocus) = 0;

    // Room client.
    virtual int32_t SendChatID(int64_t targetId, const std::string& content, int32_t chatType) = 0;
    virtual int32_t liveZovuManageUserWithUserID(int64_t targetId, int32_t type, int32_t otherParam,
                                                 const std::string& text) = 0;
    virtual int32_t manageUserWithUserID(const std::shared_ptr<VMUserItem>& target, int32_t type, int32_t otherParam,
                                         const std::string& text) = 0;
    virtual bool manageMicWithUserID(int64_t userId, int32_t type, int32_t micIndex) = 0;
    virtual void SendLike() = 0;

    // The room client's mic requests (their answers come as room events).
    virtual void applyMic() = 0;
    virtual void stopSpeak() = 0;
    // The live anchors of a family, one page.
    virtual void GetAnchorList(int64_t familyId, int32_t page, XXUserListCallback callBack) = 0;
    // Whether an anchor is live, with his room's entry ("ret" 0) or the refusal's text.
    virtual void GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack) = 0;

    // The mic media service's multi-mic flag.
    virtual bool isFangjian() = 0;
    virtual void setIsFangjian(bool isFangjian) = 0;
};
