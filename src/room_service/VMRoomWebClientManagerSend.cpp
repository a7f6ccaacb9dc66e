// Requests the user sends into the current room: chat, flowers, loudspeaker
// lines, gifts, likes, user management, the hidden state, mic requests, the
// speaker's stream parameters and VIP-mic watching. Caller's thread (the main
// thread); chat lines go through the chat queue.
#include "room_service/VMRoomWebClientManager.h"

#include "foundation/VMCheckIllegalManager.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "model/ModelContext.h"
#include "model/UserItemChangeLock.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMGiftMessagetItem.h"
#include "model/VMMicInfoItem.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/UserSession.h"
#include "room_service/RoomKernelBinding.h"
#include "room_service/MediaRoomLink.h"
#include "room_service/VMRoomSendChatMessageOperation.h"

#include <cstdio>
#include <optional>
#include <random>

using namespace std::chrono_literals;

namespace {

constexpr auto kFlowerGate = 5000ms;
// The check against this uses "greater than": with 60 users waiting applyMic still asks for a mic,
// with 61 it returns 11.
constexpr size_t kMicQueueLimit = 60;

// Removes each U+2006 character, which is the three bytes E2 80 86 in UTF-8.
std::string withoutSixPerEmSpaces(std::string text)
{
    static constexpr std::string_view space = "\xE2\x80\x86";
    // The search resumes at the spot just erased, not after it, so neighbours are caught: in "a",
    // two such spaces, "b", both finds happen at offset 1 and "ab" is left.
    for (size_t at = text.find(space); at != std::string::npos; at = text.find(space, at))
        text.erase(at, space.size());
    return text;
}

// The refusals every chat line meets first, whatever its kind: 4 for an empty
// line, 1003 for a guest, 1 for a user who may not speak; none when it may go on.
std::optional<int32_t> refusedLine(const std::string& content, const VMCurrentUserItem* me)
{
    // The order decides the code when several refusals apply: a guest's empty line gives 4, not
    // 1003. With nobody logged in, only the empty check can refuse.
    if (content.empty())
        return 4;
    if (me && me->isGuest)
        return 1003;
    if (me && me->isLimitSpeak)
        return 1;
    return std::nullopt;
}

} // namespace

// --- Chat ----------------------------------------------------------------------------------

int32_t VMRoomWebClientManager::SendChatID(int64_t targetId, const std::string& content, int32_t chatType)
{
    // Unlike SendChat, this looks up neither the room nor the target, so a hidden sender or an
    // absent target is not refused here.
    if (const auto refused = refusedLine(content, model::loggedInUser().get()))
        return *refused;
    // The public flag is derived from the type: 2 goes out as private, every other type as public.
    // The 5 returned below says only that the line was queued, since delivery is learned later.
    queueChat(std::make_shared<VMRoomSendChatMessageOperation>(chatType, targetId, content, chatType != 2));
    return 5;
}

int32_t VMRoomWebClientManager::SendChat(int64_t chatType, int64_t targetId, const std::string& content,
    bool isPublic)
{
    const auto me = model::loggedInUser();
    if (const auto refused = refusedLine(content, me.get()))
        return *refused;
    // Only public lines are refused for a hidden sender; a private one would not show the hidden
    // user to the whole room.
    if (isPublic && me && me->isHermitState)
        return 2;
    auto room = model::currentRoom();
    auto target = room ? room->userItemWithId(targetId) : nullptr;
    // For type 0 a target missing from the room's user list is still accepted when isNotUserItem
    // says the id is not a user's. Without a current room every target counts as missing.
    if (chatType == 0 && !target && !VMUitily::defaultUitily().isNotUserItem(targetId))
        return 3;
    if (chatType == 2) {
        // Type 2 needs a target who is in the room. If that target is hidden, a public line gives
        // 6, while a private one passes.
        if (isPublic && target && target->isHermitState)
            return 6;
        if (!target)
            return 3;
    }
    queueChat(std::make_shared<VMRoomSendChatMessageOperation>(chatType, targetId, content, isPublic));
    return 5;
}

void VMRoomWebClientManager::queueChat(std::shared_ptr<VMRoomSendChatMessageOperation> operation)
{
    // The lambda holds a shared reference to the operation, which keeps it alive until the chat
    // queue has run it.
    queueChatWork(m_scope.bind([this, operation] { operation->main(*this); }));
}

// Hands one piece of a line to the kernel. True means the kernel accepted it; whether it arrived
// comes later through settled. With no kernel the result is false and settled is never called.
bool VMRoomWebClientManager::sendChatPart(int64_t chatType, int64_t targetId, const std::string& mood,
    const std::string& content, const std::string& control, ChatSettled settled)
{
    // The global pointer is loaded once into a local, so the pointer tested for null is the same
    // one that is called. The other kernel calls here follow the same pattern.
    IBaseKernel* base = g_pBaseKernel.load();
    if (!base)
        return false;
    // Told on the kernel's network thread; the line is settled on the chat
    // queue, among the lines said after it, as the session that said it.
    auto delivered = m_scope.bind([this, settled = std::move(settled)](bool arrived) {
        queueChatWork(m_scope.bind([this, settled, arrived] { settled(*this, arrived); }));
    });
    // The kernel takes control before content, the reverse of this method's own parameters. Both
    // are plain strings, so the compiler would not notice a swap.
    return base->SendChatWithDelivery(static_cast<uint8_t>(chatType), targetId, mood.c_str(), control.c_str(),
               content.c_str(), std::move(delivered))
        > 0;
}

void VMRoomWebClientManager::sendChatResult(int32_t result)
{
    // On the pass the public echo takes: "sent and shown" must not reach the
    // screen before the line it reports.
    toMainOnALaterPass([result](VMRoomWebClientDelegate& d) { d.OnSendChatResult(result); });
}

// --- Flowers ----------------------------------------------------------------------------

int32_t VMRoomWebClientManager::SendFlowerWithToID(int64_t targetId, int32_t index)
{
    // The checks run from the connection to the room to the user, and the first that fails gives
    // the code. The gate is tested last, so a flower refused for another reason does not start the
    // wait.
    if (examineNetWorkStatus() == 0)
        return kNoNetwork;
    auto me = model::loggedInUser();
    auto room = model::currentRoom();
    if (me && me->isGuest)
        return 1003;
    if (room && !room->allowFlowers)
        return 2;
    if (me && me->isHermitState)
        return 1004;
    if (me && !me->allowSendFlower)
        return 3;
    if (!m_canSendFlower.load())
        return 4;
    // The gate closes before the flower is sent and openSendFlower opens it again after
    // kFlowerGate. A second flower 3 seconds after the first gets 4; one after 5 seconds can pass.
    m_canSendFlower.store(false);
    afterDelay(kFlowerGate, "openSendFlower", [](VMRoomWebClientManager& self) { self.openSendFlower(); });
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->SendFlower(targetId, static_cast<uint8_t>(index));
    // The sender's own flower line is added locally at once, without waiting for the server. The
    // sender id is 0 when nobody is logged in.
    addFlowerMessageItemWithFromID(me ? me->ID : 0, targetId, index);
    return 1;
}

int32_t VMRoomWebClientManager::SendFlowerWithToID(int64_t targetId)
{
    // One generator per calling thread, seeded once on first use, so calls need no lock between
    // them.
    static thread_local std::mt19937 random{std::random_device{}()};
    // The remainder keeps the flower index within 0 to 40: a draw of 83 gives 1.
    return SendFlowerWithToID(targetId, static_cast<int32_t>(random() % 41));
}

void VMRoomWebClientManager::openSendFlower()
{
    m_canSendFlower.store(true);
}

// --- Loudspeaker, gifts, likes ----------------------------------------------------------

int32_t VMRoomWebClientManager::SendLoudSpeaker(int32_t type, const std::string& control, const std::string& content)
{
    (void)control;
    auto me = model::loggedInUser();
    if (me && me->isHermitState)
        return 1;
    if (VMCheckIllegalManager::checkIllegalManager().checkIllegalWordWithString(content))
        return 2;
    auto& uitily = VMUitily::defaultUitily();
    // Spaces and chat faces are taken out before exchangeC runs. The length below must be measured
    // on this final text, because it describes the bytes that are sent.
    const std::string text = uitily.exchangeC(VMStringCategory::deleteChatFaceString(withoutSixPerEmSpaces(content)));
    char length[32];
    // The length is written in hexadecimal: a text of 26 bytes gives "1a:,,,|". Even a 64-bit size
    // needs only 16 digits, 5 signs and the terminator, 22 of the 32 bytes.
    std::snprintf(length, sizeof length, "%zx:,,,|", text.size());
    const std::string controlC = uitily.exchangeC(length);
    if (IValueAddedKernel* valueAdded = g_pValueAddedKernel.load())
        valueAdded->SendLoudSpeaker(static_cast<uint8_t>(type), text.c_str(), controlC.c_str());
    return 1;
}

void VMRoomWebClientManager::sendLiveZovuGiftToUser(int64_t receiverId, int64_t giftId, const std::string& giftName,
    int32_t count)
{
    // Without a receiver or a network the gift is dropped and the screen gets no result from here.
    if (receiverId == 0 || examineNetWorkStatus() == 0)
        return;
    // The 64-bit gift id must have a wire form. If it has none, nothing is sent and the delegate
    // is given a failure instead.
    const auto wireGiftId = wireId(giftId, "gift id");
    if (!wireGiftId) {
        // The room server's own "send failed" answer, so the screen says so.
        constexpr int32_t kSendGiftFailed = 14;
        toMain([](VMRoomWebClientDelegate& d) { d.OnSendGiftResult(kSendGiftFailed); });
        return;
    }
    if (IValueAddedKernel* valueAdded = g_pValueAddedKernel.load())
        valueAdded->SendGift(receiverId, *wireGiftId,
            VMUitily::defaultUitily().exchangeC(giftName).c_str(), count);
    VLOG_INFO("sendLiveZovuGiftToUser %lld gift %lld x%d", static_cast<long long>(receiverId),
        static_cast<long long>(giftId), count);
}

// Builds the sender's own gift line for the room and sends nothing to the server;
// sendLiveZovuGiftToUser does the sending.
void VMRoomWebClientManager::sendGiftZovuSelf(int64_t receiverId, int64_t giftId, const std::string& giftName,
    int32_t count)
{
    auto me = model::loggedInUser();
    auto room = model::currentRoom();
    std::shared_ptr<VMGiftItem> gift = room ? room->giftItemWithId(giftId) : nullptr;
    if (!gift) {
        gift = std::make_shared<VMGiftItem>();
        gift->ID = giftId;
        gift->name = giftName;
    }
    auto line = std::make_shared<VMGiftMessagetItem>();
    line->setFromId(me ? me->ID : 0, me ? me->name() : std::string(), receiverId, std::string(), gift, count, 0);
    line->isMine = false;
    line->setChatType(8);
    if (room)
        room->addMessageItem(line);
    // The line joins the room's messages first and is announced on the data queue afterwards. The
    // capture keeps it alive until then, and it is announced even without a room.
    queueData(m_scope.bind([this, line] { OnPublicChatNotify(line); }));
}

void VMRoomWebClientManager::SendLike()
{
    if (IValueAddedKernel* valueAdded = g_pValueAddedKernel.load())
        valueAdded->SendLike();
    VLOG_DEBUG("SendLike");
}

// --- User management and the hidden state -------------------------------------------------

int32_t VMRoomWebClientManager::liveZovuManageUserWithUserID(int64_t targetId, int32_t type, int32_t otherParam,
    const std::string& text)
{
    if (examineNetWorkStatus() == 0)
        return kNoNetwork;
    // Acting on oneself is refused. With nobody logged in the own id counts as 0, so a target of 0
    // is refused too.
    if (targetId == model::loggedInUserId().value_or(0))
        return 2;
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->ManageUser(targetId, static_cast<uint8_t>(type), otherParam,
            VMUitily::defaultUitily().exchangeC(text).c_str());
    return -1;
}

// Checks the caller's rank against the operation and the target before asking the kernel, which
// liveZovuManageUserWithUserID does not do. A result of -1 means no check refused it, not that the
// server agreed.
int32_t VMRoomWebClientManager::manageUserWithUserID(const std::shared_ptr<VMUserItem>& target, int32_t type,
    int32_t otherParam, const std::string& text)
{
    if (examineNetWorkStatus() == 0)
        return kNoNetwork;
    auto me = model::loggedInUser();
    if (!target || !me || target->ID == me->ID)
        return 3;
    // Power 254 is barred from these two types although it clears the threshold below, so this
    // test has to come first.
    if (me->power == 254 && (type == 16 || type == 30))
        return 1;
    // With power 35, types 12 and 13 pass this step, while type 16 needs 40 and returns 1.
    const int32_t threshold = (type == 12 || type == 13) ? 30 : 40;
    if (me->power < threshold)
        return 1;
    // Equal rank is not enough: 40 acting on 40 gives 2.
    if (target->power >= me->power)
        return 2;
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->ManageUser(target->ID, static_cast<uint8_t>(type), otherParam,
            VMUitily::defaultUitily().exchangeC(text).c_str());
    return -1;
}

void VMRoomWebClientManager::changeHermitState(bool hermit)
{
    auto me = model::loggedInUser();
    // A user with power 5 or less is ignored silently; the caller gets no sign of it.
    if (!me || me->power <= 5)
        return;
    {
        // The chat queue reads it while it makes her lines.
        std::lock_guard lock(model::userItemChangeLock(*me));
        // The lock covers just this write and is released before the kernel is called, so the chat
        // queue does not wait on that call.
        me->isHermitState = hermit;
    }
    if (IBaseKernel* base = g_pBaseKernel.load())
        base->ChangeHermitState(hermit ? 1 : 0);
}

// --- Mics ---------------------------------------------------------------------------------

int32_t VMRoomWebClientManager::applyMic()
{
    // -1 stands both for already being on a mic and for a request handed to the kernel. The
    // positive codes are refusals.
    if (isOnMic())
        return -1;
    auto me = model::loggedInUser();
    if (me && me->isGuest)
        return 1003;
    if (me && me->isHermitState)
        return 1004;
    if (auto room = model::currentRoom(); room && room->micOrderListCopy().size() > kMicQueueLimit)
        return 11;
    IMediaKernel* media = g_pMediaKernel.load();
    if (media == nullptr)
        return 10;
    media->ApplyMic();
    return -1;
}

bool VMRoomWebClientManager::manageMicWithUserID(int64_t userId, int32_t type, int32_t micIndex)
{
    IMediaKernel* media = g_pMediaKernel.load();
    if (media == nullptr)
        return false;
    // Type and mic index travel as one byte each, so callers must keep them within 0 to 255.
    media->ManageMic(userId, static_cast<uint8_t>(type), static_cast<uint8_t>(micIndex));
    return true;
}

bool VMRoomWebClientManager::insertMicOrderWithUserID(int64_t userId, int32_t position)
{
    if (IMediaKernel* media = g_pMediaKernel.load())
        media->InsertMicOrder(userId, static_cast<uint8_t>(position));
    return false;
}

bool VMRoomWebClientManager::stopSpeak()
{
    // The delegate is told and both mic flags are cleared before the kernel is looked up. Locally
    // the user is off the mic even when this returns false for want of a kernel.
    toMain([](VMRoomWebClientDelegate& d) { d.OnStopSpeak(); });
    setIsOnMic(false);
    setIsApplyMic(false);
    // The capture stops with the mic: a user whose mic was taken must not go on sending.
    // Whoever is logged in by then: a log-out must not leave it sending.
    platform::MainLoop::main().post(platform::sessionFree([] { MediaRoomLink::current()->stopSpeaker(); }));
    IMediaKernel* media = g_pMediaKernel.load();
    if (media == nullptr)
        return false;
    VLOG_INFO("停止发言");
    media->StopSpeak();
    return true;
}

int32_t VMRoomWebClientManager::sendSpeakerInfoWithIndex(int32_t micIndex)
{
    auto room = model::currentRoom();
    // The stream parameters come from the room's record of this mic, so that record must exist
    // before the speaker is announced; otherwise the result is 2.
    auto mic = room ? room->micInfoItemWithMicIndex(micIndex) : nullptr;
    if (!mic) {
        VLOG_INFO("sendSpeakerInfoWithIndex:%d,未找到发言人信息", micIndex);
        return 2;
    }
    // The braces zero the whole struct, so a field not set below goes out as 0.
    RKN_STRU_SPEAKER_INFO speaker{};
    speaker.i64DstUserId = 0;
    speaker.i64SpeakerId = model::loggedInUserId().value_or(0);
    speaker.byMicIndex = static_cast<uint8_t>(micIndex);
    speaker.byHasAudio = 1;
    speaker.byHasVideo = 1;
    // Both brace lists fill the members by position, so their order must match the struct's
    // declaration.
    speaker.oAudio = {mic->audioCodecType, mic->audioSamplesPerSec, mic->audioBitsPerSec, mic->audioChannels,
        mic->audioBitsPerSample, mic->audioChannelID};
    speaker.oVideo = {mic->videoCodecType, mic->videoFramePerSecond, static_cast<uint16_t>(mic->getMicCifigWidth()),
        static_cast<uint16_t>(mic->getMicCifigHeight()), 24, mic->videoChannelID};
    if (IMediaKernel* media = g_pMediaKernel.load())
        media->SendSpeakerInfo(&speaker);
    return 1;
}

void VMRoomWebClientManager::UserCloseVipWatchingID(int64_t watcherId, int32_t micIndex)
{
    if (IMediaKernel* media = g_pMediaKernel.load())
        media->CloseVipWatching(watcherId, static_cast<uint8_t>(micIndex));
}

void VMRoomWebClientManager::ApplyWatchVipRQ(int64_t userId)
{
    if (IMediaKernel* media = g_pMediaKernel.load()) {
        media->ApplyWatchVip(userId);
        // Logged inside the branch, so the line appears only when a kernel was there to take the
        // request.
        VLOG_INFO("ApplyWatchVipRQ %lld", static_cast<long long>(userId));
    }
}
