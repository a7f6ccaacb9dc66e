/*
 * Sends the requests of the older services and turns their replies into delegate calls. A public
 * request method builds its fields or query and hands them through form() or get() to the core
 * client, VMWebClientManager; the reply comes back to receiveData(), or the failure to
 * receiveErro(), as a notification whose name holds the request's address. That address is the
 * link between the two halves: receiveData() looks it up in the table of replyRows(), so a path
 * changed in a request method must also change in its row. The game list and the product list go
 * round the table with callbacks of their own. Shared state is the delegate, the current string
 * under its lock, and the default picture's entries in UserDefaults.
 */
#include "web_api/VMOtherWebClientManager.h"

#include "foundation/VMFormRequest.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "foundation/WQDigest.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGameItem.h"
#include "model/VMPhotoItem.h"
#include "model/VMPhotoMessagesItem.h"
#include "model/VMPhotoUserItem.h"
#include "model/VMPhtotDynamicsItem.h"
#include "model/VMRoomItem.h"
#include "model/VMTreasureModel.h"
#include "model/VMUserItem.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"
#include "web_api/OlderServiceHelpers.h"
#include "web_api/ReplyReading.h"
#include "web_api/ServerURL.h"
#include "web_api/VMOtherWebClientDelegate.h"

#include <chrono>
#include <cstdio>

namespace {

using nlohmann::json;
using ReplyReading::entries;
using ReplyReading::member;
using OlderServiceHelpers::product;
using OlderServiceHelpers::settingOr;
namespace N = VMNSNULLCategory;
using Delegate = VMOtherWebClientDelegate;

// Counted in UTF-16 units, not bytes. RSA takes a limited input per operation, so getRsaPassWord()
// cuts a record into pieces of this length; whoever deciphers the result depends on the same cut.
constexpr size_t kRosePiece = 32;
// Applies to the default picture's download alone; the other requests go through the core client,
// which sets its own terms.
constexpr std::chrono::seconds kPictureTimeout{3};

// The games sign a user id with their own keys (distribution settings, with
// the keys the games were first deployed with as defaults).
std::string eggSign(const std::string& userId) { return WQDigest::md5Digest(userId + settingOr("eggSignKey", "Eg7Kq-2Lm9X-Rt4Pz-8Wc3N-Hb6Yd")); }
// Same scheme as eggSign() under a setting of its own: the key is appended to the user id before
// hashing. The order matters, since the digest of key then id would be a different one.
std::string flipSign(const std::string& userId) { return WQDigest::md5Digest(userId + settingOr("flipCardSignKey", "Fc3Jh-8Nq2V-Lp5Tx-9Rm4K-Dz7Wg")); }

// The value of the "random" field in the rose records. It is not random: it is now() rounded to a
// whole number, so 12.6 gives "13".
std::string randomNow()
{
    // snprintf cuts off at the buffer's size and terminates the text, so a large value can't run
    // past these 32 bytes.
    char text[32];
    std::snprintf(text, sizeof(text), "%0.f", OlderServiceHelpers::now());
    return text;
}

// The row handlers read nearly all their fields through this, so a number and a string in a reply
// both end up as text.
std::string text(const json& object, const char* key) { return N::stringValue(member(object, key)); }
// For text people read, such as nicknames, room names and messages. Ids, addresses and times go
// through text() instead, because converting them could change their value.
std::string converted(const json& object, const char* key)
{
    return VMStringCategory::currentAppLocatiString(text(object, key));
}
// A plain, case-sensitive substring test. It matches anywhere in an address, the query included,
// and an empty part would match everything.
bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Leaves usePoint to the caller, because the rankings deliver it under different keys: "point" for
// gifts, "coin" in paihang_list.php, and none is read for recharges.
std::shared_ptr<VMUserItem> rankedUser(const json& entry)
{
    auto user = std::make_shared<VMUserItem>();
    user->ID = N::longLongValue(member(entry, "user_id"));
    user->picUrl = text(entry, "pic");
    user->setName(converted(entry, "nick_nm"));
    return user;
}

// countKey names the field the ranking is counted by, "LoginTimes" or "coin". Its value lands in
// curUser in both cases, so in these lists curUser holds the ranking's figure.
std::shared_ptr<VMRoomItem> rankedRoom(const json& entry, const char* countKey)
{
    auto room = std::make_shared<VMRoomItem>();
    // Must come before the picture: the fallback address below is built from this ID, so room 1234
    // gets "upload/activities/1234.jpg" on the picture host.
    room->ID = N::longLongValue(member(entry, "hall_id"));
    room->curUser = N::intValue(member(entry, countKey));
    if (member(entry, "pic").is_null()) {
        // Rooms without a picture of their own show their activity picture.
        room->picURL = ServerURL::olderHost("VMActivityPictureHost") + "upload/activities/" + std::to_string(room->ID)
                       + ".jpg";
    } else {
        room->picURL = text(entry, "pic");
    }
    room->name = converted(entry, "name");
    return room;
}

// Messages and comments differ in three keys only: a comment has "cid", "content" and "comment_dt"
// where a message has "message_id", "message" and "publish_dt". The flag picks the set, and a
// wrong one would read the other kind's keys.
std::shared_ptr<VMPhotoMessagesItem> messageItem(const json& entry, bool comment)
{
    auto item = std::make_shared<VMPhotoMessagesItem>();
    item->message_id = text(entry, comment ? "cid" : "message_id");
    item->space_user_id = text(entry, "space_user_id");
    item->space_user_nick = converted(entry, "space_user_nick");
    item->space_user_avatar = text(entry, "space_user_avatar");
    item->user_id = text(entry, "user_id");
    item->user_nick = converted(entry, "user_nick");
    item->user_avatar = text(entry, "user_avatar");
    item->reply_uid = text(entry, "reply_uid");
    item->reply_uid_nick = converted(entry, "reply_uid_nick");
    item->reply_user_avatar = text(entry, "reply_uid_avatar");
    item->message = converted(entry, comment ? "content" : "message");
    item->message_type = text(entry, "message_type");
    item->publish_dt = text(entry, comment ? "comment_dt" : "publish_dt");
    return item;
}

// With withTime false, photo_time keeps its initial value and "upload_dt" is not looked at; the
// photos of one album are read that way.
std::shared_ptr<VMPhotoItem> photoItem(const json& entry, const char* pathKey, bool withTime)
{
    auto photo = std::make_shared<VMPhotoItem>();
    photo->album_id = text(entry, "aid");
    photo->photo_id = text(entry, "pid");
    photo->photo_path = text(entry, pathKey);
    if (withTime)
        photo->photo_time = text(entry, "upload_dt");
    return photo;
}

// Covers the fields under "uid", "nick" and "avatar"; the caller fills in isspace.
std::shared_ptr<VMPhotoUserItem> spaceUser(const json& entry)
{
    auto user = std::make_shared<VMPhotoUserItem>();
    user->space_uid = text(entry, "uid");
    user->space_nick = converted(entry, "nick");
    user->space_acatar = text(entry, "avatar");
    return user;
}

} // namespace

// One reply as the rows read it.
struct VMOtherWebClientManager::Reply {
    // The members are references to the notification's name, a local of receiveData() and the
    // request's bytes. They hold for the duration of the handler call, so a handler that needs
    // them later has to copy.
    const std::string& name;
    const std::string& text;  // GB18030 decoded
    // Undecoded, for the pay check row, which queries the XML itself.
    const std::vector<uint8_t>& bytes;
};

// One row of the reply table: the first row whose part the request's address
// holds handles the reply; `spaceCode` rows first need "code" "A00006".
struct VMOtherWebClientManager::Row {
    // Rows are tried in table order, so a part that is contained in another row's part has to
    // stand after it, or the longer one is not reached.
    const char* part;
    // With false the handler also gets replies that report an error code, and the receiver has to
    // look at the code itself.
    bool spaceCode;
    // The delegate pointer is null when no receiver is set, so each handler tests it before use.
    // The client is passed in because the table is static and its lambdas capture no instance.
    std::function<void(VMOtherWebClientManager&, Delegate*, const Reply&, const json&)> handle;
};

namespace {

// The games' three files, in the order of their three delegate calls.
template <typename Call>
void byGameFile(const std::string& name, const char* const (&files)[3], Call&& call)
{
    // Stops at the first file found in the address. If none is found, nothing is called and the
    // reply is dropped.
    for (int i = 0; i < 3; ++i)
        if (contains(name, files[i])) {
            call(i);
            return;
        }
}
// The positions are the contract with eggCall(): reordering this list would send a reply to the
// wrong delegate method.
constexpr const char* kEggFiles[3] = {"get_useregg.php", "egg_check.php", "get_paycash.php"};
// Names as short as "status.php" are enough here because callers have already found "/goldminers/"
// in the address. The order is the contract with flipCall().
constexpr const char* kFlipFiles[3] = {"status.php", "start.php", "gaming.php"};
// The delegate call of a game's file (its index among the game's files).
void eggCall(Delegate& d, int file, const Delegate::GameText& text)
{
    // Index 2 falls to the last branch. The text may be nothing, which is how receiveErro()
    // reports a failed request through the same three methods.
    if (file == 0)
        d.OnUserEggState(text);
    else if (file == 1)
        d.OnBeginEggCheck(text);
    else
        d.OnEndEggCheck(text);
}
void flipCall(Delegate& d, int file, const Delegate::GameText& text)
{
    // Follows the order of kFlipFiles: 0 state, 1 start, 2 card selection.
    if (file == 0)
        d.OnUserFlipCardState(text);
    else if (file == 1)
        d.OnUserFlipCardStartCheck(text);
    else
        d.OnUserFlipCardSelectCheck(text);
}

using JsonCall = void (Delegate::*)(const json&);

} // namespace

// Returns the one table used for all replies. The two lambdas at the top are factories for
// handlers that several rows share; rows with a reply shape of their own carry their handler
// inline.
const std::vector<VMOtherWebClientManager::Row>& VMOtherWebClientManager::replyRows()
{
    using Self = VMOtherWebClientManager;
    // Makes a handler that passes the parsed reply on untouched. The member pointer is captured by
    // value because the handler lives on in the static table after this function has returned.
    auto plain = [](JsonCall call) {
        return [call](Self&, Delegate* d, const Reply&, const json& reply) {
            if (d)
                (d->*call)(reply);
        };
    };
    // One reader for photo and post comments, whose replies have the same shape; the flag decides
    // only which delegate method gets the result.
    auto comments = [](bool photo) {
        return [photo](Self&, Delegate* d, const Reply&, const json& reply) {
            std::vector<std::shared_ptr<VMPhotoMessagesItem>> list;
            // The counts "pnum" and "cnum" lie beside the comment array inside "msg", not at the
            // top of the reply.
            const json& msg = member(reply, "msg");
            for (const auto& entry : entries(member(msg, "comments")))
                list.push_back(messageItem(entry, true));
            if (!d)
                return;
            if (photo)
                d->OnGetSpacePhotoComments(list, member(msg, "pnum"), member(msg, "cnum"));
            else
                d->OnGetSpaceMessageComments(list, member(msg, "pnum"), member(msg, "cnum"));
        };
    };
    // Built on the first call and kept. Initialising a function-local static is thread-safe in
    // C++, so two first replies at once can't build it twice.
    static const std::vector<Row> rows = {
        {"/eggmobile/", false, [](Self&, Delegate* d, const Reply& r, const json&) {
             // Capturing by reference works because byGameFile() calls the lambda before it
             // returns. The game's text goes on unparsed, and the parsed reply is ignored.
             byGameFile(r.name, kEggFiles, [&](int i) { if (d) eggCall(*d, i, r.text); });
         }},
        {"/goldminers/", false, [](Self&, Delegate* d, const Reply& r, const json&) {
             byGameFile(r.name, kFlipFiles, [&](int i) { if (d) flipCall(*d, i, r.text); });
         }},
        {"/ios/list/", false, [](Self&, Delegate* d, const Reply& r, const json& list) {
             // Holds the common base class because, depending on the file, the entries become
             // users or rooms.
             std::vector<std::shared_ptr<VMBaseItem>> items;
             int32_t kind = 0;
             // The question mark is part of the match, so these files are recognised only when a
             // query follows, as getListWithTypeId() sends them.
             if (contains(r.name, "get_recharge_list.php?") || contains(r.name, "get_giftconsume_list.php?")) {
                 kind = contains(r.name, "get_recharge_list.php?") ? 0 : 1;
                 for (const auto& entry : entries(list)) {
                     auto user = rankedUser(entry);
                     // Only the gift ranking, kind 1, has its points read; for recharges usePoint
                     // stays as the new user has it.
                     if (kind == 1)
                         user->usePoint = text(entry, "point");
                     items.push_back(user);
                 }
             } else if (contains(r.name, "get_LoginTimes_list.php?")) {
                 kind = 2;
                 for (const auto& entry : entries(list))
                     items.push_back(rankedRoom(entry, "LoginTimes"));
             } else if (contains(r.name, "get_hongbao_list.php?")) {
                 kind = 3;
                 // Another type still reports kind 3, but with an empty list, because its entries
                 // are not read.
                 if (contains(r.name, "type=room"))
                     for (const auto& entry : entries(list))
                         items.push_back(rankedRoom(entry, "coin"));
             }
             // Called even when the list is empty. The receiver can tell that from a failed
             // request, where receiveErro() passes nothing instead of a list.
             if (d)
                 d->OnTopList(items, kind);
         }},
        {"paihang_list.php?", false, [](Self&, Delegate* d, const Reply& r, const json& reply) {
             std::vector<std::shared_ptr<VMBaseItem>> items;
             // With "type=rich" the kind is 3, with "type=zhengdian" it is 4; any other type gives
             // 0, and the entries are then skipped. The entries here are users, while kind 3 from
             // the "/ios/list/" row carries rooms.
             const int32_t kind = contains(r.name, "type=rich") ? 3 : contains(r.name, "type=zhengdian") ? 4 : 0;
             if (kind != 0)
                 for (const auto& entry : entries(reply)) {
                     auto user = rankedUser(entry);
                     user->usePoint = text(entry, "coin");
                     items.push_back(user);
                 }
             if (d)
                 d->OnTopList(items, kind);
         }},
        {"/chat/paychecks_v_3_xml.php", false, [](Self&, Delegate* d, const Reply& r, const json&) {
             // Takes the "wage" elements directly under the root, whatever the root is called. The
             // query runs on the raw bytes, not on the text already decoded from GB18030.
             const auto wages = platform::xpathQuery(OlderServiceHelpers::bytesView(r.bytes), "/*/wage");
             if (!d)
                 return;
             // One script answers two requests, told apart by their query: selectPayChecks() sends
             // "hall=", getPayChecks() sends "hid=". Renaming either parameter would change the
             // branch taken here.
             if (contains(r.name, "hall=")) {
                 static const char* keys[] = {"total_room_fund", "can_receive_fund", "today_new_fund", "yesterday_online",
                                              "today_may_receive", "today_online", "is_wage", "is_receive"};
                 // The receiver gets one call per element, so three "wage" elements mean three
                 // OnSelectPayCheck() calls and none means no call. Each map holds all eight keys.
                 for (const auto& wage : wages) {
                     std::map<std::string, std::string> check;
                     for (const char* key : keys)
                         check[key] = wage.attribute(key);
                     d->OnSelectPayCheck(check);
                 }
             } else if (!wages.empty()) {
                 // With several elements the last one counts; with none the receiver is not
                 // called.
                 d->OnGetPayCheck(wages.back().attribute("recode"), wages.back().attribute("msg"));
             }
         }},
        {"/html/urlMessage.json", false, [](Self& self, Delegate*, const Reply& r, const json&) {
             // The delegate is not consulted: the picture is stored for later use, whether or not
             // a screen is listening.
             self.defaultPictureReply(r.text);
         }},
        {"/html/rankingNewMessage.json", false, [](Self& self, Delegate* d, const Reply&, const json& reply) {
             // Leaves before the current string is set, so without a receiver the stored period
             // stays as it was.
             if (!d)
                 return;
             // Set before the delegate call below, so the receiver can already read the new period
             // through currentString() inside OnGetSpaceUserRank(). Period 12 gives "第 12 期"
             // before conversion.
             self.setCurrentString(VMStringCategory::currentAppLocatiString("第 " + text(reply, "period") + " 期"));
             std::vector<std::shared_ptr<VMPhotoUserItem>> users;
             for (const auto& entry : entries(member(reply, "info"))) {
                 auto user = std::make_shared<VMPhotoUserItem>();
                 user->space_uid = text(entry, "user_id");
                 user->space_acatar = text(entry, "photo_path");
                 user->isspace = N::boolValue(member(entry, "state"));
                 user->rose_amount = text(entry, "rose_amount");
                 user->space_nick = text(entry, "user_nick");
                 users.push_back(user);
             }
             d->OnGetSpaceUserRank(users);
         }},
        {"/m/Controller/user/zovu.php", true, plain(&Delegate::OnGetSpaceUserInfo)},
        {"/m/Controller/photo/photos.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhotoItem>> photos;
             for (const auto& entry : entries(member(member(reply, "msg"), "photos")))
                 photos.push_back(photoItem(entry, "photo_path", true));
             if (d)
                 d->OnGetSpaceUserPhoto(photos);
         }},
        {"/m/Controller/space/dynamics.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhtotDynamicsItem>> posts;
             for (const auto& entry : entries(member(member(reply, "msg"), "dynamics"))) {
                 auto post = std::make_shared<VMPhtotDynamicsItem>();
                 // Read first because the shape of "content" depends on it: an array of photos for
                 // type 2, one value for type 1. For other types dinamic_content stays empty, but
                 // the post is still listed.
                 post->dinamic_type = N::intValue(member(entry, "type"));
                 post->dinamic_id = text(entry, "id");
                 if (post->dinamic_type == 2) {
                     // Renames the keys on the way, "aid" to "album_id", "pid" to "photo_id" and
                     // "url" to "photo_path", so readers of the post use these names and not the
                     // reply's.
                     for (const auto& photo : entries(member(entry, "content")))
                         post->dinamic_content.push_back(
                             {{"album_id", text(photo, "aid")}, {"photo_id", text(photo, "pid")}, {"photo_path", text(photo, "url")}});
                 } else if (post->dinamic_type == 1) {
                     post->dinamic_content.push_back(member(entry, "content"));
                 }
                 post->dinamic_time = text(entry, "time");
                 post->dinamic_cnum = text(entry, "cnum");
                 post->dinamic_pnum = text(entry, "pnum");
                 post->ispraised = N::boolValue(member(entry, "ispraised"));
                 posts.push_back(post);
             }
             if (d)
                 d->OnGetSpaceUserMessageContent(posts);
         }},
        {"/m/Controller/space/visitors.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhotoUserItem>> users;
             for (const auto& entry : entries(member(member(reply, "msg"), "visitors"))) {
                 auto user = spaceUser(entry);
                 // True only if the field reads exactly "1" as text.
                 user->isspace = text(entry, "isspace") == "1";
                 users.push_back(user);
             }
             if (d)
                 d->OnGetSpaceUserRection(users);
         }},
        {"/m/Controller/user/create.php", false, plain(&Delegate::OnGetSpaceUserGreateResults)},
        {"/m/Controller/user/cancel.php", false, plain(&Delegate::OnGetSpaceUserDelResults)},
        {"/m/Controller/user/follows.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhotoUserItem>> users;
             for (const auto& entry : entries(member(member(reply, "msg"), "follows"))) {
                 auto user = std::make_shared<VMPhotoUserItem>(text(entry, "uid"), converted(entry, "nick"),
                                                               text(entry, "avatar"), N::boolValue(member(entry, "isspace")));
                 // The constructor does not take "rid", so it is set afterwards.
                 user->space_rid = text(entry, "rid");
                 users.push_back(user);
             }
             if (d)
                 d->OnGetSpaceUserFollow(users);
         }},
        {"/m/Controller/user/praise.php", false, plain(&Delegate::OnGetSpaceUserPraiseResults)},
        {"/m/Controller/space/messages.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhotoMessagesItem>> messages;
             for (const auto& entry : entries(member(member(reply, "msg"), "messages")))
                 messages.push_back(messageItem(entry, false));
             if (d)
                 d->OnGetSpaceUserMessage(messages);
         }},
        {"/m/Controller/space/leavemsg.php", true, plain(&Delegate::OnGetSpaceUserMessageGreate)},
        {"/m/Controller/space/delmsg.php", true, plain(&Delegate::OnGetSpaceUserMessageDel)},
        {"/m/Controller/space/replymsg.php", true, plain(&Delegate::OnGetSpaceUserMessageReply)},
        {"/fcgi-bin/QueryRoseRankingList.fcgi?", false, plain(&Delegate::OnGetUserFlowerInfo)},
        {"/fcgi-bin/GiveRose.fcgi", false, plain(&Delegate::OnGetUserFlowerGiveRose)},
        {"/fcgi-bin/GrabTopRoseRank.fcgi", false, plain(&Delegate::OnGetUserFlowerGrabTopRoseRank)},
        {"/m/Controller/photo/comments.php", true, comments(true)},
        {"/m/Controller/photo/praise.php", true, plain(&Delegate::OnGetSpacePhotoCommentsPraiseResults)},
        {"/m/Controller/photo/leavecmt.php", true, plain(&Delegate::OnGetSpacePhotoCommentsGreate)},
        {"/m/Controller/photo/delcmt.php", true, plain(&Delegate::OnGetSpacePhotoCommentsDel)},
        {"/m/Controller/photo/replycmt.php", true, plain(&Delegate::OnGetSpacePhotoCommentsReply)},
        {"/m/Controller/blog/comments.php", true, comments(false)},
        {"/m/Controller/blog/praise.php", true, plain(&Delegate::OnGetSpaceMessageCommentsPraiseResults)},
        {"/m/Controller/blog/leavecmt.php", true, plain(&Delegate::OnGetSpaceMessageCommentsGreate)},
        {"/m/Controller/blog/delcmt.php", true, plain(&Delegate::OnGetSpaceMessageCommentsDel)},
        {"/m/Controller/blog/replycmt.php", true, plain(&Delegate::OnGetSpaceMessageCommentsReply)},
        {"/m/Controller/photo/photosofalbum.php", true, [](Self&, Delegate* d, const Reply&, const json& reply) {
             std::vector<std::shared_ptr<VMPhotoItem>> photos;
             for (const auto& entry : entries(member(member(reply, "msg"), "photos")))
                 photos.push_back(photoItem(entry, "photo_path", false));
             if (d)
                 d->OnGetSpacePhotoScorll(photos);
         }},
        {"/m/Controller/blog/detail.php", false, plain(&Delegate::OnGetSpaceBlockMessage)},
        {"/interface/getUser.php?uid=", false, plain(&Delegate::OnGetUserIsAnchors)},
    };
    return rows;
}

// --- Instance ---------------------------------------------------------------------------

std::shared_ptr<VMOtherWebClientManager> VMOtherWebClientManager::shared()
{
    // Never released: replies may still arrive at exit.
    static auto* client = new std::shared_ptr<VMOtherWebClientManager>(new VMOtherWebClientManager);
    // Gives out another owner of the same instance. The pointer itself is on the heap and is not
    // deleted, so the instance outlives the destruction of statics at exit.
    return *client;
}

// The reference stays valid for the life of the process, since shared() never gives the instance
// up.
VMOtherWebClientManager& VMOtherWebClientManager::defaultWebClient() { return *shared(); }

// Returns an owning pointer, or null if there is no receiver. Callers keep it in a local while
// they use it, so the receiver can't be destroyed in the middle of a call.
std::shared_ptr<VMOtherWebClientDelegate> VMOtherWebClientManager::delegate() const { return m_delegate.get(); }

void VMOtherWebClientManager::setDelegate(std::weak_ptr<VMOtherWebClientDelegate> delegate)
{
    m_delegate.set(std::move(delegate));
}

std::string VMOtherWebClientManager::currentString() const
{
    // Returns a copy made under the lock; a reference could be read while setCurrentString() is
    // replacing the text.
    std::lock_guard lock(m_lock);
    return m_currentString;
}

void VMOtherWebClientManager::setCurrentString(std::string text)
{
    std::lock_guard lock(m_lock);
    m_currentString = std::move(text);
}

// --- Replies ------------------------------------------------------------------------------

void VMOtherWebClientManager::receiveData(const platform::Notification& notif)
{
    // The pointer form of any_cast yields null for another type instead of throwing, so a
    // notification with a different object is ignored, as is one with an empty pointer.
    const auto* found = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    if (!found || !*found)
        return;
    // An owner of its own, taken before the request leaves the core's list: the Reply below refers
    // to the request's responseData, which must live until the handler is done.
    const auto request = *found;
    // Only this request leaves the core's list: others' requests stay in flight.
    VMWebClientManager::defaultWebClient().removeRequest(request);
    // A named local, because Reply keeps a reference to it.
    const std::string replyText = OlderServiceHelpers::gbText(request->responseData);
    const Reply reply{notif.name, replyText, request->responseData};
    // The first matching row ends the search. An address that no row matches is dropped without a
    // delegate call.
    for (const auto& row : replyRows()) {
        if (!contains(notif.name, row.part))
            continue;
        // Held until the handler returns, since the handler gets only the raw pointer.
        auto screen = delegate();
        // Parsed for every matched row, even for XML and game replies, whose handlers leave this
        // argument alone.
        const json parsed = ReplyReading::parsed(replyText);
        // A reply without any "code" fails this test too, so it is reported as an error and the
        // row's handler does not run.
        if (row.spaceCode && text(parsed, "code") != "A00006") {
            if (screen)
                screen->OnGetSpaceAllErrorCode(text(parsed, "code"), converted(parsed, "msg"));
            return;
        }
        row.handle(*this, screen.get(), reply, parsed);
        return;
    }
}

// Reports a failure first to the method that was waiting for the reply, then to the general error
// method. Without a receiver there is nothing to do.
void VMOtherWebClientManager::receiveErro(const platform::Notification& notif)
{
    const std::string& name = notif.name;
    auto screen = delegate();
    if (!screen)
        return;
    // Passes nothing as the text, which tells the game's own method that the request failed.
    if (contains(name, "/eggmobile/"))
        byGameFile(name, kEggFiles, [&](int i) { eggCall(*screen, i, std::nullopt); });
    // A ranking failure under "/ios/list/" is reported with kind 0, whichever ranking was asked
    // for.
    if (contains(name, "/goldminers/"))
        byGameFile(name, kFlipFiles, [&](int i) { flipCall(*screen, i, std::nullopt); });
    else if (contains(name, "/ios/list/"))
        screen->OnTopList(std::nullopt, 0);
    // Reached for every failed request, so a game receiver gets two calls: its own method with
    // nothing, then this one. "-1" marks a network failure as opposed to a code from the service.
    screen->OnGetSpaceAllErrorCode(
        "-1", platform::Bundle::main().localizedString("ERROR_NETWORK_SET_NETWORK", "无法连接网络,请配置您的网络重新尝试!"));
}

void VMOtherWebClientManager::breakEggValueChanges(int64_t value)
{
    // Moves the call to the main loop. The delegate is looked up when the posted task runs, not
    // now, so a receiver set or gone in the meantime is respected.
    platform::MainLoop::main().post(platform::UserSession::bound([value] {
        if (auto screen = defaultWebClient().delegate())
            screen->OnEggValueChanges(value);
    }));
}

// --- Default picture ------------------------------------------------------------------

bool VMOtherWebClientManager::isPictureDigest(const std::string& digest)
{
    // Exactly 32 lower-case hexadecimal characters. Thirty-two times "a" passes; one capital, dot
    // or slash among them fails, as does a text of 31 or 33.
    return digest.size() == 32
           && digest.find_first_not_of("0123456789abcdef") == std::string::npos;
}

void VMOtherWebClientManager::defaultPictureReply(const std::string& replyText)
{
    auto& defaults = platform::UserDefaults::standard();
    const json reply = NSObjectHTTP::parseReply(replyText);
    // Both values must be there before any is stored, so the stored pair stays consistent. The
    // test also guards the lines below: operator[] on a const json must not be given a missing
    // key, and value() throws on anything but an object.
    if (!member(reply, "status").is_null() && !member(reply, "clicklink").is_null()) {
        defaults.set("status", reply["status"]);
        defaults.set("clicklink", reply["clicklink"]);
        // An empty link makes the method "0" whatever the reply says; otherwise the reply's own
        // "method" is taken, with "0" if it has none.
        defaults.set("method", text(reply, "clicklink").empty() ? json("0") : reply.value("method", json("0")));
        defaults.synchronize();
    }
    // A body of exactly null is stored as the text "null" in place of a file name.
    if (replyText == "null")
        defaults.set("DefalutImage", "null");
    // The digest doubles as the picture's version: the download starts only if it differs from the
    // one stored. It is stored after a successful save, so a failed download is tried again with
    // the next reply.
    const std::string digest = text(reply, "siteUrlMd5");
    if (!digest.empty() && digest != defaults.stringForKey("DefalutImageMD5"))
        downLoadImage(text(reply, "logourl"), digest);
}

bool VMOtherWebClientManager::downLoadImage(const std::string& address, const std::string& digest)
{
    // The digest becomes a file name under Documents: anything but a digest
    // could name a path outside it.
    if (!isPictureDigest(digest)) {
        VLOG_WARN("default picture refused: its digest is no MD5 digest");
        return false;
    }
    // From here on the work is asynchronous; the callback gets its own copy of the digest because
    // this function has returned by the time it runs.
    auto request = platform::HttpRequest::get(address);
    request.timeout = kPictureTimeout;
    // Asks caches on the way to check with the server instead of answering with an old copy.
    request.headers.emplace_back("Cache-Control", "no-cache");
    // The application's default picture, nobody's own.
    platform::HttpClient::shared().send(std::move(request),
                                        platform::sessionFree([digest](platform::HttpResponse& response) {
                                            // A failed or empty answer is dropped, and the picture
                                            // stored before stays in use.
                                            if (response.succeeded() && !response.body.empty())
                                                defaultWebClient().pictureDownloaded(digest, response.body);
                                        }));
    // True means only that the download was started, not that a picture was saved.
    return true;
}

void VMOtherWebClientManager::pictureDownloaded(const std::string& digest, const std::vector<uint8_t>& data)
{
    // Relies on downLoadImage() having checked the digest, since it becomes a path here. A new
    // digest gives a new file name, so the earlier picture's file is not overwritten.
    const std::string fileName = digest + ".png";
    // The file is saved before the settings change. If saving fails, they still name the previous
    // picture and its digest.
    if (!VMUitily::defaultUitily().saveFileAtDocmuent(data, fileName))
        return;
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("DefalutImageMD5", digest);
    defaults.set("DefalutImage", fileName);
    defaults.synchronize();
}

// --- Rose services ----------------------------------------------------------------------------

std::optional<std::string> VMOtherWebClientManager::getRsaPassWord(const std::string& text,
                                                                   const std::optional<std::filesystem::path>& keyFile)
{
    // Enciphers a text of any length piece by piece. The cut is made in UTF-16 units, so 70 units
    // become pieces of 32, 32 and 6. An empty text gives an empty result, not a failure.
    const std::u16string units = platform::utf16::toUtf16(text);
    std::string joined;
    for (size_t at = 0; at < units.size(); at += kRosePiece) {
        const auto piece = platform::utf16::fromUtf16(units.substr(at, kRosePiece));
        const auto enciphered = VMUitily::defaultUitily().getRSApass(piece, keyFile);
        // One failed piece fails the whole text; a result with a gap could not be deciphered into
        // a valid record.
        if (!enciphered)
            return std::nullopt;
        // In order and without a separator, so the reader has to know the length of one enciphered
        // piece to split them again.
        joined += *enciphered;
    }
    return joined;
}

nlohmann::ordered_json VMOtherWebClientManager::flowerGrabtopRecord(int64_t userId, const std::string& flowerCount,
                                                                    int32_t flowerType)
{
    // Builds the record that rose() enciphers. The ordered type keeps the fields in the order
    // written here when the record is dumped, where plain json would sort them by key.
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return {{"user_id", userId},
            {"random", randomNow()},
            {"pid", VMUitily::defaultUitily().velmoraProductID()},
            {"amount", N::intValue(json(flowerCount))},
            {"pwd", WQDigest::md5Digest(user ? user->password() : "")},
            {"type", flowerType}};
}

nlohmann::ordered_json VMOtherWebClientManager::flowerGivingRecord(int64_t userId, const std::string& sendUserId,
                                                                   const std::string& flowerCount)
{
    // userId goes in as "f_user" and sendUserId as "t_user". The nickname is percent-escaped
    // before it enters the JSON. Without a current user the name is empty and "pwd" is the digest
    // of an empty text.
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    return {{"f_user", userId},
            {"f_nick", platform::percentEscape(user ? user->name() : "", platform::kPercentKeepUrlLegal)},
            {"t_user", N::longLongValue(json(sendUserId))},
            {"random", randomNow()},
            {"pid", VMUitily::defaultUitily().velmoraProductID()},
            {"amount", N::intValue(json(flowerCount))},
            {"pwd", WQDigest::md5Digest(user ? user->password() : "")}};
}

void VMOtherWebClientManager::rose(const std::string& path, const nlohmann::ordered_json& record)
{
    // The record carries the password's digest: it goes out enciphered or not at all.
    const auto msg = getRsaPassWord(record.dump());
    // Stops here without telling the delegate; the log is the only trace of a request that was not
    // sent.
    if (!msg) {
        VLOG_WARN("rose request not sent: it could not be enciphered");
        return;
    }
    // The record travels whole in "msg". The version is extended by one part, so "3.2" is sent as
    // "3.2.0".
    form("VMMobileHost", path,
         {{"msg", *msg}, {"version", VMWebClientManager::defaultWebClient().currentVersion + ".0"}});
}

void VMOtherWebClientManager::getUserFlowerGrabtop(int64_t userId, const std::string& flowerCount, int32_t flowerType)
{
    // The reply reaches the receiver as OnGetUserFlowerGrabTopRoseRank(), whatever its code.
    rose("fcgi-bin/GrabTopRoseRank.fcgi", flowerGrabtopRecord(userId, flowerCount, flowerType));
}

void VMOtherWebClientManager::getUserFlowerGiving(int64_t userId, const std::string& sendUserId,
                                                  const std::string& flowerCount)
{
    // The reply comes back through OnGetUserFlowerGiveRose().
    rose("fcgi-bin/GiveRose.fcgi", flowerGivingRecord(userId, sendUserId, flowerCount));
}

// --- Requests ---------------------------------------------------------------------------------

void VMOtherWebClientManager::form(const char* hostKey, const std::string& path, platform::HttpFields fields)
{
    // Host and path are joined as they are. The paths in this class start without a slash while
    // the reply rows look for one, so the host's text has to end in a slash.
    auto& core = VMWebClientManager::defaultWebClient();
    core.API(ServerURL::olderHost(hostKey) + path, std::move(fields), shared());
}

void VMOtherWebClientManager::get(const char* hostKey, const std::string& pathAndQuery)
{
    // Passing nothing for the fields sets this apart from form(): the parameters are already in
    // the query the caller built.
    auto& core = VMWebClientManager::defaultWebClient();
    core.API(ServerURL::olderHost(hostKey) + pathAndQuery, std::nullopt, shared());
}

std::optional<std::string> VMOtherWebClientManager::gamePassword() const
{
    // Without an enciphered password the game methods send nothing, and no delegate call follows.
    // The space requests differ: they go out with an empty "pws".
    auto pws = VMUitily::defaultUitily().getCurrentPassRSApass();
    if (!pws)
        VLOG_WARN("game request not sent: no enciphered password");
    return pws;
}

void VMOtherWebClientManager::getListWithTypeId(int32_t type, int32_t date)
{
    // Types up to 2 choose a file, with a negative type treated as 0; above that the red packet
    // ranking is asked for. Type 1 with date 2 gives
    // "ios/list/get_giftconsume_list.php?type=month". A date outside the known range leaves the
    // type empty.
    if (type <= 2) {
        // The positions match the kinds 0, 1 and 2 that the reply row reports to OnTopList(), so
        // the order has to stay the same in both places.
        static const char* files[] = {"get_recharge_list.php?", "get_giftconsume_list.php?", "get_LoginTimes_list.php?"};
        static const char* dates[] = {"day", "week", "month", "year"};
        get("VMRoomGamesHost", std::string("ios/list/") + files[std::max(type, 0)] + "type="
                                   + (date >= 0 && date <= 3 ? dates[date] : ""));
    } else {
        get("VMRedPacketHost", std::string("app/hongbao_mobile/interface/paihang_list.php?type=")
                                   + (date == 0 ? "rich" : date == 1 ? "zhengdian" : ""));
    }
}

void VMOtherWebClientManager::getUserEggState(const std::string& userId, const std::string& roomId)
{
    // Asks for the state only, so it carries the signature but no password and does not depend on
    // gamePassword().
    form("VMRoomGamesHost", "eggmobile/get_useregg.php",
         {{"user_id", userId}, {"md", eggSign(userId)}, {"pid", product()}, {"roomid", roomId}});
}

void VMOtherWebClientManager::beginEggCheck(const std::string& userId, const std::string& roomId)
{
    // The enciphered password is URL-encoded here, unlike in the space requests, which send it as
    // it comes.
    if (auto pws = gamePassword())
        form("VMRoomGamesHost", "eggmobile/egg_check.php",
             {{"user_id", userId}, {"md", eggSign(userId)}, {"pid", product()}, {"pws", VMStringCategory::encodeURL(*pws)},
              {"roomid", roomId}});
}

void VMOtherWebClientManager::endEggCheck(const std::string& userId, const std::string& roomId)
{
    // Same fields as beginEggCheck(); the file alone makes it the end of the game and leads the
    // reply to OnEndEggCheck().
    if (auto pws = gamePassword())
        form("VMRoomGamesHost", "eggmobile/get_paycash.php",
             {{"user_id", userId}, {"md", eggSign(userId)}, {"pid", product()}, {"pws", VMStringCategory::encodeURL(*pws)},
              {"roomid", roomId}});
}

void VMOtherWebClientManager::getUserFlipCardsState(const std::string& userId)
{
    // Signed with flipSign(), not eggSign(): the games have separate keys, so one game's signature
    // does not fit the other.
    form("VMRoomGamesHost", "goldminers/status.php", {{"user_id", userId}, {"md", flipSign(userId)}, {"pid", product()}});
}

void VMOtherWebClientManager::userStartFlipCards(const std::string& userId, const std::string& levelId)
{
    // The level is sent with the start only; userSelectFlipCards() sends a card position instead.
    if (auto pws = gamePassword())
        form("VMRoomGamesHost", "goldminers/start.php",
             {{"user_id", userId}, {"md", flipSign(userId)}, {"pid", product()}, {"pws", VMStringCategory::encodeURL(*pws)},
              {"level", levelId}});
}

void VMOtherWebClientManager::userSelectFlipCards(const std::string& userId, int32_t cardLocation)
{
    // The position is sent as given, with no range check on this side.
    if (auto pws = gamePassword())
        form("VMRoomGamesHost", "goldminers/gaming.php",
             {{"user_id", userId}, {"md", flipSign(userId)}, {"pid", product()}, {"pws", VMStringCategory::encodeURL(*pws)},
              {"card_location", std::to_string(cardLocation)}});
}

// Leads to OnSelectPayCheck(), once per "wage" element in the reply.
void VMOtherWebClientManager::selectPayChecks(const std::string& userId, const std::string& roomId)
{
    get("VMClientHost", "chat/paychecks_v_3_xml.php?hall=" + roomId + "&user=" + userId);
}

// Leads to OnGetPayCheck(). The parameter names differ from those of selectPayChecks() although
// the script is the same, and the reply row relies on that.
void VMOtherWebClientManager::getPayChecks(const std::string& userId, const std::string& roomId)
{
    get("VMClientHost", "chat/paychecks_v_3_xml.php?hid=" + roomId + "&uid=" + userId + "&recive=1");
}

// Has no delegate call; the result shows up in UserDefaults through defaultPictureReply().
void VMOtherWebClientManager::getDefautImageData() { get("VMMainSiteHost", "html/urlMessage.json"); }
// Besides the users, the reply brings the period that currentString() then returns.
void VMOtherWebClientManager::getSpaceUserRank() { get("VMMainSiteHost", "html/rankingNewMessage.json"); }

void VMOtherWebClientManager::getSpaceUserInfo(const std::string& spaceId)
{
    // Without a current user the request still goes out, with "uid" 0.
    const auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    form("VMSpaceHost", "m/Controller/user/zovu.php", {{"sid", spaceId}, {"uid", std::to_string(user ? user->ID : 0)}});
}

void VMOtherWebClientManager::getSpaceUserPhoto(const std::string& spaceId, int32_t index, int32_t count)
{
    form("VMSpaceHost", "m/Controller/photo/photos.php",
         {{"sid", spaceId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceUserMessageContent(const std::string& userId, const std::string& spaceId,
                                                         int32_t index, int32_t count)
{
    form("VMSpaceHost", "m/Controller/space/dynamics.php",
         {{"sid", spaceId}, {"uid", userId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceUserRecent(const std::string& spaceId, int32_t index, int32_t count)
{
    // The reply's "visitors" reach the receiver through OnGetSpaceUserRection().
    form("VMSpaceHost", "m/Controller/space/visitors.php",
         {{"sid", spaceId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

namespace {
// The space requests send the enciphered password as it comes; "" without one.
std::string spacePassword() { return VMUitily::defaultUitily().getCurrentPassRSApass().value_or(""); }
// Used for the text of comments on photos and posts. The message requests, leavemsg.php and
// replymsg.php, pass their content to form() without this step.
std::string escaped(const std::string& text) { return platform::percentEscape(text, platform::kPercentKeepUrlLegal); }
} // namespace

void VMOtherWebClientManager::getSpaceUserCreate(const std::string& userId, const std::string& spaceId)
{
    // The row for this path does not check the code, so OnGetSpaceUserGreateResults() sees
    // refusals as well as successes.
    form("VMSpaceHost", "m/Controller/user/create.php", {{"uid", userId}, {"sid", spaceId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpaceUserDel(const std::string& userId, const std::string& spaceId)
{
    form("VMSpaceHost", "m/Controller/user/cancel.php", {{"uid", userId}, {"sid", spaceId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpaceUserFollows(const std::string& spaceId, int32_t index, int32_t count)
{
    form("VMSpaceHost", "m/Controller/user/follows.php",
         {{"sid", spaceId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceUserPraise(const std::string& userId, const std::string& spaceId)
{
    form("VMSpaceHost", "m/Controller/user/praise.php", {{"uid", userId}, {"sid", spaceId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpaceUserMessage(const std::string& userId, const std::string& spaceId, int32_t index,
                                                  int32_t count)
{
    form("VMSpaceHost", "m/Controller/space/messages.php",
         {{"sid", spaceId}, {"uid", userId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceUserMessageGreate(const std::string& userId, const std::string& spaceId,
                                                        int32_t type, const std::string& content)
{
    form("VMSpaceHost", "m/Controller/space/leavemsg.php",
         {{"sid", spaceId}, {"uid", userId}, {"type", std::to_string(type)}, {"c", content}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpceeUserMessageDel(const std::string& messageId)
{
    // Names the message alone, without space or user id.
    form("VMSpaceHost", "m/Controller/space/delmsg.php", {{"mid", messageId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpceeUserMessageReply(const std::string& userId, const std::string& spaceId,
                                                       const std::string& messageId, const std::string& content)
{
    form("VMSpaceHost", "m/Controller/space/replymsg.php",
         {{"sid", spaceId}, {"uid", userId}, {"mid", messageId}, {"c", content}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpacePhotoComments(const std::string& albumId, int32_t index, int32_t count)
{
    // Comments and praise for photos are addressed by the album's id, "aid"; no photo id is sent.
    form("VMSpaceHost", "m/Controller/photo/comments.php",
         {{"aid", albumId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpacePhotoPraise(const std::string& userId, const std::string& albumId)
{
    form("VMSpaceHost", "m/Controller/photo/praise.php", {{"uid", userId}, {"aid", albumId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpacePhotoCommentsGreate(const std::string& userId, const std::string& albumId,
                                                          const std::string& content)
{
    form("VMSpaceHost", "m/Controller/photo/leavecmt.php",
         {{"aid", albumId}, {"uid", userId}, {"pws", spacePassword()}, {"c", escaped(content)}});
}

void VMOtherWebClientManager::getSpacePhotoCommentsDel(const std::string& commentId)
{
    form("VMSpaceHost", "m/Controller/photo/delcmt.php", {{"cid", commentId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpacePhotoCommentsReply(const std::string& userId, const std::string& albumId,
                                                         const std::string& commentId, const std::string& content)
{
    form("VMSpaceHost", "m/Controller/photo/replycmt.php",
         {{"aid", albumId}, {"uid", userId}, {"cid", commentId}, {"pws", spacePassword()}, {"c", escaped(content)}});
}

void VMOtherWebClientManager::getSpaceMessageComments(const std::string& postId, int32_t index, int32_t count)
{
    // Comments on posts use the "blog" paths with the post's id as "bid". The reply has the shape
    // of the photo comments and is read by the same handler.
    form("VMSpaceHost", "m/Controller/blog/comments.php",
         {{"bid", postId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceMessagePraise(const std::string& userId, const std::string& postId)
{
    form("VMSpaceHost", "m/Controller/blog/praise.php", {{"uid", userId}, {"bid", postId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpaceMessageCommentsGreate(const std::string& userId, const std::string& postId,
                                                            const std::string& content)
{
    form("VMSpaceHost", "m/Controller/blog/leavecmt.php",
         {{"bid", postId}, {"uid", userId}, {"pws", spacePassword()}, {"c", escaped(content)}});
}

void VMOtherWebClientManager::getSpaceMessageCommentsDel(const std::string& commentId)
{
    form("VMSpaceHost", "m/Controller/blog/delcmt.php", {{"cid", commentId}, {"pws", spacePassword()}});
}

void VMOtherWebClientManager::getSpaceMessageCommentsReply(const std::string& userId, const std::string& postId,
                                                           const std::string& commentId, const std::string& content)
{
    form("VMSpaceHost", "m/Controller/blog/replycmt.php",
         {{"bid", postId}, {"uid", userId}, {"cid", commentId}, {"pws", spacePassword()}, {"c", escaped(content)}});
}

void VMOtherWebClientManager::getSpacePhotoScorllPhoto(const std::string& albumId, int32_t, int32_t index, int32_t count)
{
    // The photos come back through OnGetSpacePhotoScorll() without their upload time.
    form("VMSpaceHost", "m/Controller/photo/photosofalbum.php",
         {{"aid", albumId}, {"idx", std::to_string(index)}, {"num", std::to_string(count)}});
}

void VMOtherWebClientManager::getSpaceBlockMessage(const std::string& userId, const std::string& postId)
{
    // Its row does not check the code, so the receiver of OnGetSpaceBlockMessage() has to judge
    // the reply itself.
    form("VMSpaceHost", "m/Controller/blog/detail.php", {{"uid", userId}, {"bid", postId}});
}

// "uid" has to stay the first parameter: the reply row looks for "/interface/getUser.php?uid=",
// and another parameter before it would leave the reply without a row.
void VMOtherWebClientManager::getUserisAnchorsWithID(const std::string& userId)
{
    get("VMSpaceHost", "interface/getUser.php?uid=" + userId);
}

// The question mark belongs to the part its reply row looks for, so the id has to stay in the
// query.
void VMOtherWebClientManager::getUserFlowerInfo(int64_t userId)
{
    get("VMMobileHost", "fcgi-bin/QueryRoseRankingList.fcgi?uid=" + std::to_string(userId));
}

void VMOtherWebClientManager::getHomeGameList()
{
    // Goes through the core's callback form, so neither the reply table nor receiveErro() is
    // involved.
    VMWebClientManager::defaultWebClient().APIBlockHander(
        ServerURL::olderHost("VMMainSiteHost") + "html/ios_gameinfo.json", std::nullopt,
        platform::UserSession::bound([](std::optional<std::string> text) {
            std::vector<std::shared_ptr<VMGameItem>> games;
            const json list = ReplyReading::parsed(text);
            for (const auto& entry : entries(list))
                games.push_back(std::make_shared<VMGameItem>(entry));
            // The delegate is looked up when the reply is there, not when the request was sent. It
            // is called even if no game was read, then with an empty list.
            if (auto screen = defaultWebClient().delegate())
                screen->OnGetPlayGameList(games);
        }));
}

void VMOtherWebClientManager::getProduct_1_data()
{
    // Like the game list, this uses a callback in place of the reply table.
    VMWebClientManager::defaultWebClient().APIBlockHander(
        ServerURL::olderHost("VMStaticHost") + "static/jso/phoneList.js", std::nullopt,
        platform::UserSession::bound([](std::optional<std::string> text) {
            // Emptied before the new entries are read, so loading twice does not start from the
            // earlier products. This happens for any outcome of the request.
            VMWebClientManager::defaultWebClient().product_1_list.clear();
            const json list = ReplyReading::parsed(text);
            // The model is a temporary made anew for each entry and gone after the call, so its
            // setup has to leave its result elsewhere.
            for (const auto& entry : entries(list))
                VMTreasureModel().setupTreasureModel(entry);
            // Comes after all entries are set up. The call carries no data and serves as the
            // signal that loading has ended.
            if (auto screen = defaultWebClient().delegate())
                screen->ONGetProduct_1_data();
        }));
}
