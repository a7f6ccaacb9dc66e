// The receiver of the older other-services client: user space pages, rose
// rankings and giving, the egg and flip-card room games, pay checks, ranking
// lists, the game and product lists. Every method is optional (empty here) and
// is called on the main thread; the client holds the receiver without owning it.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class VMBaseItem;
class VMGameItem;
class VMPhotoItem;
class VMPhotoMessagesItem;
class VMPhotoUserItem;
class VMPhtotDynamicsItem;

class VMOtherWebClientDelegate {
public:
    virtual ~VMOtherWebClientDelegate() = default;

    using Json = nlohmann::json;
    // A game's reply text, nothing when the request failed.
    using GameText = std::optional<std::string>;

    virtual void OnEggValueChanges(int64_t value) { (void)value; }
    virtual void OnUserEggState(const GameText& text) { (void)text; }
    virtual void OnBeginEggCheck(const GameText& text) { (void)text; }
    virtual void OnEndEggCheck(const GameText& text) { (void)text; }
    virtual void OnUserFlipCardState(const GameText& text) { (void)text; }
    virtual void OnUserFlipCardStartCheck(const GameText& text) { (void)text; }
    virtual void OnUserFlipCardSelectCheck(const GameText& text) { (void)text; }

    // Users (VMUserItem) or rooms (VMRoomItem) of a ranking; kind 0 to 4 says
    // which ranking. Nothing when the request failed.
    virtual void OnTopList(const std::optional<std::vector<std::shared_ptr<VMBaseItem>>>& list, int32_t kind)
    {
        (void)list;
        (void)kind;
    }
    virtual void OnGetPayCheck(const std::string& recode, const std::string& message) { (void)recode; (void)message; }
    virtual void OnSelectPayCheck(const std::map<std::string, std::string>& check) { (void)check; }

    virtual void OnGetSpaceUserRank(const std::vector<std::shared_ptr<VMPhotoUserItem>>& users) { (void)users; }
    virtual void OnGetSpaceUserPhoto(const std::vector<std::shared_ptr<VMPhotoItem>>& photos) { (void)photos; }
    virtual void OnGetSpaceUserMessageContent(const std::vector<std::shared_ptr<VMPhtotDynamicsItem>>& posts) { (void)posts; }
    virtual void OnGetSpaceUserRection(const std::vector<std::shared_ptr<VMPhotoUserItem>>& visitors) { (void)visitors; }
    virtual void OnGetSpaceUserFollow(const std::vector<std::shared_ptr<VMPhotoUserItem>>& follows) { (void)follows; }
    virtual void OnGetSpaceUserMessage(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& messages) { (void)messages; }
    virtual void OnGetSpacePhotoScorll(const std::vector<std::shared_ptr<VMPhotoItem>>& photos) { (void)photos; }
    // {"dataArray": the comments (VMPhotoMessagesItem), "pnum", "cnum"}: the
    // comments travel beside the counts.
    virtual void OnGetSpacePhotoComments(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& comments,
                                         const Json& pnum, const Json& cnum)
    {
        (void)comments;
        (void)pnum;
        (void)cnum;
    }
    virtual void OnGetSpaceMessageComments(const std::vector<std::shared_ptr<VMPhotoMessagesItem>>& comments,
                                           const Json& pnum, const Json& cnum)
    {
        (void)comments;
        (void)pnum;
        (void)cnum;
    }

    // Replies handed on as parsed JSON.
    virtual void OnGetSpaceUserInfo(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserGreateResults(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserDelResults(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserPraiseResults(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserMessageGreate(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserMessageDel(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceUserMessageReply(const Json& reply) { (void)reply; }
    virtual void OnGetUserFlowerInfo(const Json& reply) { (void)reply; }
    virtual void OnGetUserFlowerGiveRose(const Json& reply) { (void)reply; }
    virtual void OnGetUserFlowerGrabTopRoseRank(const Json& reply) { (void)reply; }
    virtual void OnGetSpacePhotoCommentsPraiseResults(const Json& reply) { (void)reply; }
    virtual void OnGetSpacePhotoCommentsGreate(const Json& reply) { (void)reply; }
    virtual void OnGetSpacePhotoCommentsDel(const Json& reply) { (void)reply; }
    virtual void OnGetSpacePhotoCommentsReply(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceMessageCommentsPraiseResults(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceMessageCommentsGreate(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceMessageCommentsDel(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceMessageCommentsReply(const Json& reply) { (void)reply; }
    virtual void OnGetSpaceBlockMessage(const Json& reply) { (void)reply; }
    virtual void OnGetUserIsAnchors(const Json& reply) { (void)reply; }

    // A space reply whose "code" was not "A00006", or any failed request
    // ("-1" and the network text).
    virtual void OnGetSpaceAllErrorCode(const std::string& code, const std::string& message) { (void)code; (void)message; }

    virtual void OnGetPlayGameList(const std::vector<std::shared_ptr<VMGameItem>>& games) { (void)games; }
    virtual void ONGetProduct_1_data() {}
};
