#include "SandboxRoomServer.h"

#include <algorithm>

#include "peers/RoomEventRecords.h"
#include "peers/RoomManageRecords.h"
#include "peers/RoomMicRecords.h"
#include "peers/PeerText.h"

namespace {

using peers::rid::Heartbeat;
using peers::rid::KeyExchange;

// One turn of the simulated room; membership is back where it began after the
// last step, so the script can run round for as long as the client stays.
struct Step {
    enum Kind { Chat, Enter, Leave, Gift, LevelUp, Award, Follow } kind;
    size_t viewer;  // index into the world's viewers
    std::string text{};
    int32_t giftId = 0;
    int32_t count = 0;  // a gift's count, a new level, an award's multiple
};

const std::vector<Step>& script()
{
    // Viewers write as they do in a real room: Chinese, English, emoji, and
    // U+0002 where a chat face stood.
    static const std::vector<Step> steps = {
        {Step::Chat, 0, "Hi everyone!"},
        {Step::Enter, 3},
        {Step::Gift, 1, "", 1, 30},
        // Only in an anchor's own broadcast: a viewer who is no fan of his
        // follows him, and says so as the app does.
        {Step::Follow, 3, "我偷偷地关注了你~~!!"},
        {Step::Chat, 2, "这首歌太好听了 🎶"},
        {Step::Chat, 3, "Just arrived, 大家好！"},
        {Step::Enter, 4},
        {Step::Gift, 0, "", 2, 25},
        {Step::Leave, 3},
        {Step::Chat, 4, "主播唱的是什么歌？\x02"},
        {Step::Leave, 4},
        {Step::Chat, 1, "再来一首！👏👏"},
        {Step::LevelUp, 1, "", 0, 4},
        {Step::Gift, 2, "", 1, 21},
        {Step::Award, 2, "", 1, 50},
        {Step::Award, 0, "", 2, 500},
    };
    return steps;
}

constexpr size_t kFirstViewers = 3;  // in the room when the client arrives
constexpr std::chrono::milliseconds kGiftNoticeDelay{300};
// Each stage of the key agreement is waited for this long: a slow, lossy
// link takes seconds for a round trip its losses stretch, and a loaded client
// may wait up to 15 s for its own modulus before stage 1.
constexpr peers::Millis kKeyAgreementWait{20000};
constexpr size_t kEventsPerMicTurn = 4;  // mic 2 changes hands every fourth event
constexpr uint8_t kDanmakuChat = 16;  // the chat type of a danmaku line

} // namespace

SandboxRoomServer::SandboxRoomServer(std::shared_ptr<peers::ServiceWorld> world, Log log, std::string pushBase,
                                     std::chrono::milliseconds eventPeriod, GiftBalance afterGift)
    : m_world(std::move(world)), m_log(std::move(log)), m_afterGift(std::move(afterGift)),
      m_pushBase(std::move(pushBase)), m_period(eventPeriod)
{
    // The client turns its "ISUTF8" switch on at launch: from then on the
    // room's texts travel as UTF-8.
    m_peer.setTextEncoding("UTF-8");
    m_thread = std::thread([this] { run(); });
}

SandboxRoomServer::~SandboxRoomServer()
{
    m_stop = true;
    m_thread.join();
}

std::string SandboxRoomServer::nameOf(int64_t userId) const
{
    auto user = m_world->user(userId);
    return user ? user->name : "user " + std::to_string(userId);
}

void SandboxRoomServer::run()
{
    // Waits are short so that a stop, the next simulated event and a gift's
    // balance notice are never late by more than this.
    constexpr peers::Millis kSlice{100};
    while (!m_stop) {
        auto record = m_peer.waitForRecordIf([](uint16_t id) { return id != KeyExchange; }, kSlice);
        if (record)
            handle(*record);
        if (m_inRoom && !m_peer.isConnected()) {
            if (!m_owner)
                m_log("room: user " + std::to_string(m_userId) + " left room " + std::to_string(m_roomId));
            m_inRoom = false;
        }
        if (m_owner && !m_peer.isConnected()) {
            m_log("room: anchor " + std::to_string(m_userId) + " ended the broadcast in room " + std::to_string(m_roomId));
            m_owner = false;
        }
        if (m_giftBalance && std::chrono::steady_clock::now() >= m_giftBalance->due) {
            m_afterGift(m_giftBalance->userId, m_giftBalance->balance);
            m_giftBalance.reset();
        }
        if (m_inRoom && std::chrono::steady_clock::now() >= m_nextEvent) {
            simulate();
            m_nextEvent = std::chrono::steady_clock::now() + m_period;
        }
    }
}

void SandboxRoomServer::handle(const peers::RoomServerPeer::Record& record)
{
    if (record.connection != m_connection) {
        m_connection = record.connection;
        m_inRoom = false;
        m_owner = false;
    }
    switch (record.id) {
    case peers::rid::RoomLogin:
        login(record);
        break;
    case peers::rid::OwnerLogin:
        ownerLogin(record);
        break;
    case peers::rid::OwnerReady:
        if (m_owner)
            ownerReady();
        break;
    case peers::rid::FiguresRequest:
        if (m_owner)
            figures();
        break;
    case peers::rid::VisitorLogin: {
        // A client without an account gets a guest identity and logs in again
        // with it.
        const int64_t guest = 900000 + ++m_guests;
        m_world->addGuest(guest, "Guest " + std::to_string(m_guests));
        m_peer.sendVisitorIdentity(guest, "Guest " + std::to_string(m_guests), 0);
        m_log("room: visitor login, given guest id " + std::to_string(guest));
        break;
    }
    case peers::rid::Chat:
        if (m_inRoom)
            chat(record);
        break;
    case peers::rid::SendGift:
        if (m_inRoom)
            gift(record);
        break;
    case peers::rid::Like:
        if (m_inRoom)
            like(record);
        break;
    case peers::rid::ApplyMic:
        if (m_inRoom)
            applyMic(record);
        break;
    case peers::rid::StopSpeak:
        if (m_inRoom)
            stopSpeak(record);
        break;
    case peers::rid::ManageUser:
    case peers::rid::ManageMic:
        if (m_inRoom)
            manage(record);
        break;
    case Heartbeat:
        break;
    default:
        m_log("room: record " + std::to_string(record.id) + " not played by the sandbox, ignored");
        break;
    }
}

void SandboxRoomServer::login(const peers::RoomServerPeer::Record& record)
{
    const peers::RoomLogin login = peers::decodeRoomLogin(record.bytes);
    if (!login.ok()) {
        m_log("room: malformed login (" + login.error + "), refused");
        m_peer.sendLoginReply({.type = 1, .reason = "malformed login"});
        return;
    }
    auto room = m_world->room(login.roomId);
    if (!room) {
        m_log("room: login to unknown room " + std::to_string(login.roomId) + ", refused");
        m_peer.sendLoginReply({.type = 1, .reason = "No such room"});
        return;
    }
    m_roomId = login.roomId;
    m_userId = login.userId;
    m_anchorId = room->anchorId;
    // Room state: flowers (bit 0) and public chat (bit 1) allowed.
    m_peer.sendLoginReply({.token = 1,
                           .type = 0,
                           .topic = room->title,
                           .salutatory = "Welcome to " + nameOf(m_anchorId) + "'s room!",
                           .roomState = 3});
    auto agreed = m_peer.runKeyAgreement(kKeyAgreementWait);
    if (!agreed.ok()) {
        m_log("room: key agreement with user " + std::to_string(m_userId) + " failed: " + agreed.error);
        m_peer.closeConnection();
        return;
    }
    m_peer.sendEnveloped(peers::encodeBalance({.userId = m_userId, .balance = m_world->balance(m_userId)}));

    std::vector<peers::RoomUser> audience;
    const auto anchor = m_world->user(m_anchorId);
    audience.push_back({m_anchorId, nameOf(m_anchorId), anchor ? anchor->photoNumber : uint16_t(0)});
    const auto viewers = m_world->viewers();
    for (size_t i = 0; i < kFirstViewers && i < viewers.size(); ++i)
        audience.push_back({viewers[i].id, viewers[i].name, viewers[i].photoNumber});
    audience.push_back({m_userId, nameOf(m_userId), login.photoNumber});
    m_peer.sendRecord(peers::encodeLiveUserList(audience));
    m_peer.sendRecord(peers::encodeIncomeTotal(m_world->earnings(m_anchorId)));

    m_micRoom = room->stype == 0;
    m_micTurn = 0;
    m_userJustQueued = false;
    if (m_micRoom) {
        m_mics = {0, m_anchorId, viewers.empty() ? 0 : viewers[0].id};
        m_micQueue.clear();
        if (viewers.size() > 1)
            m_micQueue.push_back(viewers[1].id);
        sendMics(true);
    }
    m_inRoom = true;
    m_step = 0;
    m_nextEvent = std::chrono::steady_clock::now() + m_period;
    m_log("room: user " + std::to_string(m_userId) + " entered room " + std::to_string(m_roomId) + " (\""
          + room->title + "\")");
}

void SandboxRoomServer::ownerLogin(const peers::RoomServerPeer::Record& record)
{
    // The theme and nick come in the text encoding the server speaks.
    const peers::OwnerLogin login = peers::decodeOwnerLogin(record.bytes, m_peer.textEncoding().c_str());
    if (!login.ok()) {
        m_log("room: malformed owner login (" + login.error + "), refused");
        m_peer.sendOwnerLoginResult({.result = 1, .reason = "malformed login"});
        return;
    }
    // Only the account's own token lets it broadcast; the token is never logged.
    if (!m_world->user(login.userId) || login.token != m_world->tokenOf(login.userId)) {
        m_log("room: owner login of user " + std::to_string(login.userId) + " refused: wrong account token");
        m_peer.sendOwnerLoginResult({.userId = login.userId, .result = 2, .reason = "account token refused"});
        return;
    }
    m_userId = login.userId;
    m_anchorId = login.userId;
    m_roomId = static_cast<int32_t>(peers::ServiceWorld::liveRoomOf(login.userId));
    m_inRoom = false;
    m_owner = true;
    m_peer.sendOwnerLoginResult({.userId = login.userId, .result = 0, .avsToken = 1});
    m_log("room: anchor " + std::to_string(m_userId) + " logged in to own room " + std::to_string(m_roomId) + " (\""
          + login.theme + "\")");
}

void SandboxRoomServer::ownerReady()
{
    m_peer.sendRecord(peers::encodeOwnerReadyResult(0));
    // His room fills as a viewer's does: the first viewers are in it, and
    // the script plays on; he is no viewer of his own room.
    std::vector<peers::RoomUser> audience;
    const auto viewers = m_world->viewers();
    m_watched.clear();
    const auto fans = m_world->fanList(m_anchorId);
    m_fansAtStart = std::set<int64_t>(fans.begin(), fans.end());
    for (size_t i = 0; i < kFirstViewers && i < viewers.size(); ++i) {
        audience.push_back({viewers[i].id, viewers[i].name, viewers[i].photoNumber});
        m_watched.insert(viewers[i].id);
    }
    m_peer.sendRecord(peers::encodeLiveUserList(audience));
    m_earningsAtStart = m_world->earnings(m_anchorId);
    m_peer.sendRecord(peers::encodeIncomeTotal(m_earningsAtStart));
    m_micRoom = false;
    m_inRoom = true;
    m_step = 0;
    m_nextEvent = std::chrono::steady_clock::now() + m_period;
    if (m_pushBase.empty()) {
        m_log("room: anchor " + std::to_string(m_userId) + " is ready, but there is no RTMP server to push to");
        return;
    }
    // The stream is named after the room, so viewers pull it from the same address.
    const std::string url = m_pushBase + std::to_string(m_roomId);
    m_peer.sendPushUrl(url);
    m_log("room: anchor " + std::to_string(m_userId) + " pushes to " + url);
}

// The broadcast's figures as his room saw them: the viewers who were in it,
// what their gifts earned him and the followers he gained meanwhile, by
// whatever road they came.
void SandboxRoomServer::figures()
{
    const int64_t money = m_world->earnings(m_anchorId) - m_earningsAtStart;
    size_t newFans = 0;
    for (const int64_t fan : m_world->fanList(m_anchorId))
        newFans += m_fansAtStart.count(fan) == 0 ? 1 : 0;
    m_peer.sendRecord(peers::encodeBroadcastFigures({.audience = std::to_string(m_watched.size()),
                                                     .money = std::to_string(money),
                                                     .relation = "0",
                                                     .newFans = std::to_string(newFans)}));
    m_log("room: anchor " + std::to_string(m_userId) + " ended the broadcast: " + std::to_string(m_watched.size())
          + " viewers, " + std::to_string(money) + " 辉晶, " + std::to_string(newFans) + (newFans == 1 ? " new fan" : " new fans"));
}

// A gift the room delivered: its worth is the receiver's, and the room hears
// the anchor's new income total.
void SandboxRoomServer::giftDelivered(int64_t fromUserId, int64_t toUserId, int32_t giftId, int32_t count)
{
    const auto gift = m_world->gift(giftId);
    const int64_t total = m_world->creditEarnings(toUserId, gift ? gift->price * count : 0, fromUserId);
    if (toUserId != m_anchorId)
        return;
    m_peer.sendRecord(peers::encodeIncomeTotal(total));
}

void SandboxRoomServer::chat(const peers::RoomServerPeer::Record& record)
{
    auto line = peers::decodeChat(record.bytes);
    if (!line) {
        m_log("room: malformed chat line dropped");
        return;
    }
    // The line would go to the room's other connections; the simulated
    // viewers have none, and the sender's own client shows its line itself
    // as it sends it (an echo would show it twice).
    // A danmaku line costs its price, as the price service says; one the
    // balance cannot pay goes nowhere.
    if (line->type == kDanmakuChat) {
        const auto spend = m_world->spendOnDanmaku(m_userId);
        if (!spend.ok) {
            m_log("room: danmaku of user " + std::to_string(m_userId) + " refused: " + spend.error);
            return;
        }
        m_peer.sendEnveloped(peers::encodeBalance({.userId = m_userId, .balance = spend.balance}));
        m_log("room: user " + std::to_string(m_userId) + " sent the danmaku \"" + line->content + "\" for "
              + std::to_string(peers::ServiceWorld::kDanmakuPrice) + "; balance " + std::to_string(spend.balance));
        return;
    }
    m_log("room: user " + std::to_string(m_userId) + " said \"" + line->content + "\"");
}

void SandboxRoomServer::like(const peers::RoomServerPeer::Record& record)
{
    if (!peers::decodeLike(record.bytes)) {
        m_log("room: malformed like dropped");
        return;
    }
    // The room hears the like of its sender, who lights a heart on every screen.
    m_peer.sendRecord(peers::encodeLike(m_userId));
    m_log("room: user " + std::to_string(m_userId) + " liked");
}

void SandboxRoomServer::manage(const peers::RoomServerPeer::Record& record)
{
    int64_t target = 0;
    uint8_t operation = 0;
    if (auto user = peers::decodeManageUser(record.bytes)) {
        target = user->targetUserId;
        operation = user->type;
    } else if (auto mic = peers::decodeManageMic(record.bytes)) {
        target = mic->targetUserId;
        operation = uint8_t(mic->type);
    } else {
        m_log("room: malformed management request dropped");
        return;
    }
    const auto done = m_peer.wireText("操作成功").value_or("");
    m_peer.sendRecord(peers::encodeUserOperated(m_userId, target, operation, ""));
    m_peer.sendRecord(peers::encodeManageUserResult(0, m_userId, operation, target, done));
    m_log("room: user " + std::to_string(m_userId) + " applied operation " + std::to_string(operation) + " to "
          + nameOf(target));
}

void SandboxRoomServer::gift(const peers::RoomServerPeer::Record& record)
{
    auto send = peers::decodeSendGift(record.bytes);
    if (!send) {
        m_log("room: malformed gift request dropped");
        return;
    }
    auto spend = m_world->spendOnGift(m_userId, send->giftId, send->count);
    const auto gift = m_world->gift(send->giftId);
    if (gift)
        send->giftName = gift->name;
    if (!spend.ok) {
        m_peer.sendRecord(peers::encodeSendGiftResult(*send, 15));
        m_log("room: gift " + std::to_string(send->giftId) + " x" + std::to_string(send->count) + " refused: "
              + spend.error);
        return;
    }
    const int64_t to = send->toUserId != 0 ? send->toUserId : m_anchorId;
    m_peer.sendRecord(peers::encodeSendGiftResult(*send, 1));
    m_peer.sendRecord(peers::encodeGiftNoticeWithType({.fromUserId = m_userId,
                                               .toUserId = to,
                                               .giftId = send->giftId,
                                               .giftName = send->giftName,
                                               .count = send->count,
                                               .fromName = nameOf(m_userId),
                                               .toName = nameOf(to)}));
    giftDelivered(m_userId, to, send->giftId, send->count);
    m_peer.sendEnveloped(peers::encodeBalance({.userId = m_userId, .balance = spend.balance}));
    m_log("room: user " + std::to_string(m_userId) + " gave " + std::to_string(send->count) + " x "
          + send->giftName + " to " + nameOf(to) + "; balance " + std::to_string(spend.balance));
    // The client takes the room's records and pushed messages on separate
    // paths: the notice follows a moment later, so that it finds the new
    // balance in place.
    if (m_afterGift)
        m_giftBalance = PendingBalance{m_userId, spend.balance, std::chrono::steady_clock::now() + kGiftNoticeDelay};
}

std::string SandboxRoomServer::queueText() const
{
    std::string text;
    for (int64_t id : m_micQueue)
        text += (text.empty() ? "" : ", ") + nameOf(id);
    return text.empty() ? "nobody" : text;
}

// The mic list (at the entry), the queue and who speaks on each mic.
void SandboxRoomServer::sendMics(bool withList)
{
    if (withList) {
        std::vector<peers::MicEntry> mics;
        for (size_t i = 0; i < m_mics.size(); ++i)
            mics.push_back({.micIndex = int16_t(i), .sizeType = 5});
        m_peer.sendRecord(peers::encodeMicList(mics));
    }
    m_peer.sendRecord(peers::encodeMicQueue(m_micQueue));
    std::vector<peers::Speaker> speakers;
    for (size_t i = 0; i < m_mics.size(); ++i)
        speakers.push_back({.micIndex = uint8_t(i), .speakerId = m_mics[i]});
    m_peer.sendRecord(peers::encodeSpeakerList(speakers));
}

void SandboxRoomServer::applyMic(const peers::RoomServerPeer::Record& record)
{
    const auto user = peers::decodeUserOnly(record.bytes, peers::rid::ApplyMic);
    if (!user || *user != m_userId || !m_micRoom) {
        m_log("room: apply for a mic refused (" + std::string(m_micRoom ? "not the user's own" : "no mics here") + ")");
        m_peer.sendRecord(peers::encodeApplyMicResult(m_userId, 0));
        return;
    }
    if (std::find(m_mics.begin(), m_mics.end(), m_userId) != m_mics.end()) {
        m_peer.sendRecord(peers::encodeApplyMicResult(m_userId, 1));
        return;
    }
    // A free mic (never mic 0, the room's own) is his at once; else the queue.
    for (size_t i = 1; i < m_mics.size(); ++i)
        if (m_mics[i] == 0) {
            m_mics[i] = m_userId;
            m_peer.sendRecord(peers::encodeApplyMicResult(m_userId, 1));
            sendMics(false);
            m_log("room: user " + std::to_string(m_userId) + " took the free mic " + std::to_string(i));
            return;
        }
    auto queued = std::find(m_micQueue.begin(), m_micQueue.end(), m_userId);
    if (queued == m_micQueue.end()) {
        queued = m_micQueue.insert(m_micQueue.end(), m_userId);
        m_userJustQueued = true;
    }
    const auto place = int16_t(queued - m_micQueue.begin() + 1);
    m_peer.sendRecord(peers::encodeApplyMicResult(m_userId, place));
    m_peer.sendRecord(peers::encodeMicQueue(m_micQueue));
    m_log("room: user " + std::to_string(m_userId) + " queues for a mic, place " + std::to_string(place)
          + " (queue: " + queueText() + ")");
}

void SandboxRoomServer::stopSpeak(const peers::RoomServerPeer::Record& record)
{
    const auto user = peers::decodeUserOnly(record.bytes, peers::rid::StopSpeak);
    if (!user || *user != m_userId || !m_micRoom)
        return;
    std::replace(m_mics.begin(), m_mics.end(), m_userId, int64_t(0));
    m_micQueue.erase(std::remove(m_micQueue.begin(), m_micQueue.end(), m_userId), m_micQueue.end());
    sendMics(false);
    m_log("room: user " + std::to_string(m_userId) + " left the mics (queue: " + queueText() + ")");
}

// Mic 2's simulated speaker steps down for the first in line; with nobody in
// line a viewer of the audience lines up for the next turn. The client keeps
// a mic he holds.
void SandboxRoomServer::turnMicTwo()
{
    if (m_mics.size() < 3 || m_mics[2] == m_userId)
        return;
    if (m_micQueue.empty()) {
        const auto viewers = m_world->viewers();
        for (size_t i = 0; i < 3 && i < viewers.size(); ++i) {
            const int64_t id = viewers[(m_micTurn + i) % 3].id;
            if (std::find(m_mics.begin(), m_mics.end(), id) == m_mics.end()) {
                m_micQueue.push_back(id);
                break;
            }
        }
        ++m_micTurn;
        m_peer.sendRecord(peers::encodeMicQueue(m_micQueue));
        m_log("room: mic queue: " + queueText());
        return;
    }
    // A turn due the moment he lined up would take him off the queue before
    // anyone saw him in it, as a real room's timer seldom does.
    if (m_micQueue.front() == m_userId && m_userJustQueued)
        return;
    const int64_t left = m_mics[2];
    m_mics[2] = m_micQueue.front();
    m_micQueue.erase(m_micQueue.begin());
    sendMics(false);
    m_log("room: " + (left != 0 ? nameOf(left) : std::string("nobody")) + " left mic 2, " + nameOf(m_mics[2])
          + " speaks on it (queue: " + queueText() + ")");
}

void SandboxRoomServer::simulate()
{
    if (m_micRoom && (m_step + 1) % kEventsPerMicTurn == 0)
        turnMicTwo();
    m_userJustQueued = false;
    const auto viewers = m_world->viewers();
    // A step of the anchor's broadcast alone takes no turn of a viewer's room.
    if (!m_owner && script()[m_step].kind == Step::Follow)
        m_step = (m_step + 1) % script().size();
    const Step& step = script()[m_step];
    m_step = (m_step + 1) % script().size();
    if (step.viewer >= viewers.size())
        return;
    const peers::WorldUser& viewer = viewers[step.viewer];
    switch (step.kind) {
    case Step::Chat:
        m_peer.sendChat({.roomId = m_roomId, .fromUserId = viewer.id, .content = step.text});
        break;
    case Step::Enter:
        m_peer.sendRecord(peers::encodeLiveUserEntered({viewer.id, viewer.name, viewer.photoNumber}));
        m_watched.insert(viewer.id);
        break;
    case Step::Leave:
        m_peer.sendRecord(peers::encodeUserLeft(viewer.id));
        break;
    case Step::LevelUp:
        // A wealth level the viewer reached by giving; the room celebrates it,
        // and the level service knows it from then on.
        m_world->setWealthLevel(viewer.id, step.count);
        m_peer.sendRecord(peers::encodeLevelChange(
            {.userId = viewer.id, .name = viewer.name, .base = 1, .level = step.count, .exp = 0, .type = 1, .effect = 1}));
        break;
    case Step::Award:
        // A lucky gift paid out step.count times its price to the viewer.
        m_peer.sendRecord(peers::encodeAwardNotice(
            {.mark = 1,
             .userId = viewer.id,
             .userName = peers::convertText(viewer.name, "UTF-8", "GB18030").value_or(""),
             .giftId = step.giftId,
             .awards = {{.count = 1, .times = step.count}}}));
        break;
    case Step::Follow:
        if (m_world->follows(viewer.id, m_anchorId))
            break;
        m_world->setFollow(viewer.id, m_anchorId, true);
        m_peer.sendChat({.roomId = m_roomId, .fromUserId = viewer.id, .content = step.text});
        m_log("room: " + viewer.name + " (" + std::to_string(viewer.id) + ") follows anchor "
              + std::to_string(m_anchorId));
        break;
    case Step::Gift: {
        const auto gift = m_world->gift(step.giftId);
        m_peer.sendRecord(peers::encodeGiftNoticeWithType({.fromUserId = viewer.id,
                                                   .toUserId = m_anchorId,
                                                   .giftId = step.giftId,
                                                   .giftName = gift ? gift->name : "",
                                                   .count = step.count,
                                                   .fromName = viewer.name,
                                                   .toName = nameOf(m_anchorId)}));
        giftDelivered(viewer.id, m_anchorId, step.giftId, step.count);
        break;
    }
    }
}
