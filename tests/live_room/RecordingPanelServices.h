// Recording fakes of the services the room's panels call: each call goes to a
// log (with the arguments that matter), its answer block is kept so the test
// answers when and how it likes, and the follow cache is a plain set.
#pragma once

#include "platform/MainLoop.h"

#include "live_room/LiveRoomPanelServices.h"
#include "model/VMUserItem.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace live_room_test {

// Questions about a user are logged and their callbacks kept by id, so a test plays the server by
// calling the kept callback. The follow, chat and management calls return a value or change the
// state at once, and the two anchor queries answer by themselves from a preset pair.
class RecordingPanelServices : public LiveRoomPanelServices {
public:
    // One text per call, in call order: the method's name, then its arguments parted by single
    // spaces, such as "manageMic 3001 2 0".
    std::vector<std::string> log;
    int32_t chatAnswer = 5;
    std::set<int64_t> followed;
    // Returned by liveZovuManageUserWithUserID alone; manageUserWithUserID has a fixed -1.
    int32_t manageAnswer = -1;
    bool fangjian = false;

    // Keyed by user id, so a second request for the same id replaces the callback held from the
    // first, and only the latest can be answered.
    std::map<int64_t, XXUserCallback> userInfo;
    std::map<int64_t, XXSuccessCallback> followNum, fanNum, levels, liveStatus;
    // A list rather than a map: following and then unfollowing one user keeps both callbacks, in
    // call order.
    std::vector<XXCodeCallback> follows;
    std::map<int64_t, std::function<void(bool)>> focusQuestions;

    // Compares whole entries, so the arguments have to be spelled out: "follow 3001" counts
    // nothing where "follow 3001 f" was logged.
    int count(const std::string& call) const { return int(std::count(log.begin(), log.end(), call)); }
    // Matches the beginning of an entry, so a short id also matches longer ones: "follow 30" is
    // found in "follow 3001 f".
    bool called(const std::string& prefix) const
    {
        return std::any_of(log.begin(), log.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    }

    void GetUserInfo(int64_t id, XXUserCallback cb) override { note("GetUserInfo", id); userInfo[id] = std::move(cb); }
    void getFollowNum(int64_t id, XXSuccessCallback cb) override { note("getFollowNum", id); followNum[id] = std::move(cb); }
    void getFanNum(int64_t id, XXSuccessCallback cb) override { note("getFanNum", id); fanNum[id] = std::move(cb); }
    void getUserLevelCallBack(int64_t id, XXSuccessCallback cb) override
    {
        note("getUserLevelCallBack", id);
        levels[id] = std::move(cb);
    }
    void GetAnchorLiveStatus(int64_t id, XXSuccessCallback cb) override
    {
        note("GetAnchorLiveStatus", id);
        liveStatus[id] = std::move(cb);
    }
    void follow(int64_t id, bool isFollow, XXCodeCallback cb) override
    {
        log.push_back("follow " + std::to_string(id) + " " + (isFollow ? "f" : "c"));
        // The set changes before the callback is answered, so isFocusWithID already gives the new
        // state while the answer is pending. A failure answered later does not put it back by
        // itself.
        updateUserID(id, isFollow);
        follows.push_back(std::move(cb));
    }
    // Ascending by id, as the set sorts them, not in the order they were followed.
    std::vector<int64_t> focusIDs() override { return {followed.begin(), followed.end()}; }
    bool isFocusWithID(int64_t id) override { return followed.count(id) != 0; }
    // Gives two answers: the set's state now, as the return value, and the held callback, which
    // the test may answer differently.
    bool isFocusWithIDCallBack(int64_t id, std::function<void(bool)> cb) override
    {
        note("isFocusWithIDCallBack", id);
        focusQuestions[id] = std::move(cb);
        return isFocusWithID(id);
    }
    // Leaves no log entry, and repeating the same state changes nothing.
    void updateUserID(int64_t id, bool isFocus) override
    {
        if (isFocus)
            followed.insert(id);
        else
            followed.erase(id);
    }
    int32_t SendChatID(int64_t id, const std::string& content, int32_t type) override
    {
        // Logged before the emptiness check, so a refused empty text still shows up, with two
        // spaces where the text would be.
        log.push_back("SendChatID " + std::to_string(id) + " " + content + " " + std::to_string(type));
        // As the room service answers: 4 for an empty text, else queued (5) unless the test says otherwise.
        return content.empty() ? 4 : chatAnswer;
    }
    int32_t liveZovuManageUserWithUserID(int64_t id, int32_t type, int32_t param, const std::string& text) override
    {
        log.push_back("liveZovuManage " + std::to_string(id) + " " + std::to_string(type) + " "
                      + std::to_string(param) + " " + text);
        return manageAnswer;
    }
    int32_t manageUserWithUserID(const std::shared_ptr<VMUserItem>& target, int32_t type, int32_t param,
                                 const std::string&) override
    {
        // A null target is logged as user 0, and the text argument is left out of the entry.
        log.push_back("manageUser " + std::to_string(target ? target->ID : 0) + " " + std::to_string(type) + " "
                      + std::to_string(param));
        return -1;
    }
    bool manageMicWithUserID(int64_t id, int32_t type, int32_t index) override
    {
        log.push_back("manageMic " + std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(index));
        return true;
    }
    void SendLike() override { log.push_back("SendLike"); }
    void applyMic() override { log.push_back("applyMic"); }
    void stopSpeak() override { log.push_back("stopSpeak"); }
    // The family's anchors: answered at once with `anchorAnswer`.
    std::pair<bool, std::vector<std::shared_ptr<VMUserItem>>> anchorAnswer{true, {}};
    void GetAnchorList(int64_t familyId, int32_t page, XXUserListCallback callBack) override
    {
        log.push_back("GetAnchorList " + std::to_string(familyId) + " " + std::to_string(page));
        // Runs before GetAnchorList returns, so the caller has to be ready for its answer inside
        // the call.
        if (callBack)
            callBack(anchorAnswer.first, anchorAnswer.second, anchorAnswer.first ? "" : "failed");
    }
    // An anchor's live check: answered at once with `liveInfoAnswer`.
    std::pair<bool, nlohmann::json> liveInfoAnswer{false, "主播不在麦上"};
    void GetAnchorLiveInfo(int64_t anchorId, XXSuccessCallback callBack) override
    {
        log.push_back("GetAnchorLiveInfo " + std::to_string(anchorId));
        // Like the web API, on a later turn of the main loop.
        if (callBack)
            platform::MainLoop::main().post(
                platform::sessionFree([callBack, answer = liveInfoAnswer] { callBack(answer.first, answer.second); }));
    }
    bool isFangjian() override { return fangjian; }
    void setIsFangjian(bool value) override
    {
        // A test that sets the field directly gets the same state without a log entry.
        fangjian = value;
        log.push_back(std::string("setIsFangjian ") + (value ? "1" : "0"));
    }

private:
    void note(const char* call, int64_t id) { log.push_back(std::string(call) + " " + std::to_string(id)); }
};

} // namespace live_room_test
