/*
 * Turns the room client's callbacks into console lines and into answers for the console driver.
 * The callbacks format their arguments, or read the current room or user from the model, and print
 * through console::event. Entry, gift, room allocation and owner login also end a step the driver
 * may wait on: the matching std::function member is emptied and then called, so it fires once and
 * must be set again for the next request. The last mic and queue texts are kept to silence
 * repeats, and a successful entry clears them.
 */
#include "ConsoleRoomScreen.h"

#include "ConsoleOutput.h"

#include "model/ModelContext.h"
#include "model/VMBaseMessageItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMGiftItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/MainLoop.h"
#include "room_service/VMRoomWebClientManager.h"

#include <string>
#include <utility>

namespace {

std::string who(int64_t id, const std::string& name)
{
    // The id shows either way: "user 42" without a name, "Ann (42)" with one.
    return name.empty() ? "user " + std::to_string(id) : name + " (" + std::to_string(id) + ")";
}

// The message kinds of the room client, as console kinds.
const char* kindOf(int32_t chatType)
{
    switch (chatType) {
    case 0:
    case 2:
    case 16:
        return "chat";
    case 1:
    case 8:
    case 9:
    case 11:
    case 12:
        return "gift";
    case 5:
        return "user";
    default:
        return "room";
    }
}

void printMessage(VMBaseMessageItem& item)
{
    std::string text = item.content;
    if (text.empty())
        text = item.zovuMessageContent().value_or("");
    // Text of spaces alone prints nothing. This is tested before the sender goes in front, since
    // "Ann (42): " would make an empty message look filled.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return;
    text.erase(0, first);
    if (item.fromID != 0)
        text = who(item.fromID, item.fromName) + ": " + text;
    console::event(kindOf(item.chatType()), text);
}

} // namespace

void ConsoleRoomScreen::entered(bool ok)
{
    // Taken out before the call, so a callback that sets a new onEntered for the next entry does
    // not have it wiped. The explicit null is needed because a moved-from std::function may still
    // hold something.
    if (auto callback = std::move(onEntered)) {
        onEntered = nullptr;
        callback(ok);
    }
}

void ConsoleRoomScreen::OnLoginRoomSucc()
{
    // Without this, a new room whose lists read the same as the last one's would print nothing.
    m_micsShown.clear();
    m_queueShown.clear();
    printEntered();
    entered(true);
}

void ConsoleRoomScreen::printEntered()
{
    std::string text = "in the room";
    if (auto room = model::currentRoom()) {
        text.append(" ").append(std::to_string(room->ID));
        if (!room->topic.empty())
            text.append(" \"").append(room->topic).append("\"");
    }
    console::event("enter", text);
    // As the room screen does once in: the gift catalogue, so gifts show by name.
    if (auto client = VMRoomWebClientManager::defaultWebClient())
        client->LiveZovuGiftList();
}

void ConsoleRoomScreen::OnLoginRoomFailed(int32_t code, const std::optional<std::string>& reason)
{
    console::event("error", "the room refused the entry (" + std::to_string(code) + ")"
                                + (reason ? ": " + *reason : std::string()));
    entered(false);
}

void ConsoleRoomScreen::OnExceptionInfo(const std::string& info, int32_t)
{
    console::event("room", info);
}

void ConsoleRoomScreen::newUserEnterWithUser(const std::shared_ptr<VMUserItem>& user)
{
    if (user)
        console::event("user", who(user->ID, user->name()) + " entered");
}

void ConsoleRoomScreen::OnUserLeave(int64_t userId)
{
    console::event("user", "user " + std::to_string(userId) + " left");
}

void ConsoleRoomScreen::OnPublicChatNotify(Message item)
{
    if (item)
        printMessage(*item);
}

void ConsoleRoomScreen::OnPrivateChatNotify(Message item)
{
    if (item)
        printMessage(*item);
}

void ConsoleRoomScreen::OnBalanceNotify()
{
    if (auto me = model::loggedInUser())
        console::event("balance", std::to_string(me->userBalance()));
}

void ConsoleRoomScreen::OnSendGiftResult(int32_t result)
{
    switch (result) {
    case 1:
        console::event("gift", "sent");
        break;
    case 15:
        console::event("gift", "not sent: the balance is too low");
        break;
    default:
        console::event("gift", "not sent (" + std::to_string(result) + ")");
        break;
    }
    // Runs for refusals too, after the line is printed, and passes the raw result on.
    if (auto callback = std::exchange(onGiftAnswered, nullptr))
        callback(result);
}

void ConsoleRoomScreen::OnGetGiftListSuc()
{
    auto room = model::currentRoom();
    // With no current room the flag stays unset, so a later list can still be printed.
    if (!room || m_catalogueShown)
        return;
    m_catalogueShown = true;
    std::string names;
    for (const auto& gift : room->combineGiftCategoryList())
        if (gift)
            names += (names.empty() ? "" : ", ") + std::to_string(gift->ID) + " " + gift->name;
    console::event("gift", "catalogue: " + names);
}

void ConsoleRoomScreen::OnSendChatResult(int32_t result)
{
    // Only -1 counts as sent, and it stays silent.
    if (result != -1)
        console::event("error", "the line was not sent (" + std::to_string(result) + ")");
}

void ConsoleRoomScreen::OnSpeakerList()
{
    auto room = model::currentRoom();
    if (!room)
        return;
    std::string text;
    for (const auto& mic : room->micListCopy()) {
        // Mic index 0 is left out of the line. The others read like "1 Ann (42), 2 free", where a
        // missing speaker or a speaker id of 0 means free.
        if (!mic || mic->micIndex == 0)
            continue;
        const auto speaker = mic->speakerUserItem();
        text += (text.empty() ? "" : ", ") + std::to_string(mic->micIndex) + " "
            + (speaker && speaker->ID != 0 ? who(speaker->ID, speaker->name()) : std::string("free"));
    }
    // An empty list leaves m_micsShown alone, so the same speakers coming back after it are not
    // printed again.
    if (text.empty() || text == m_micsShown)
        return;
    m_micsShown = text;
    console::event("mic", "on the mics: " + text);
}

void ConsoleRoomScreen::OnMicOrderList()
{
    auto room = model::currentRoom();
    if (!room)
        return;
    std::string text;
    for (const auto& user : room->micOrderListCopy())
        if (user)
            text += (text.empty() ? "" : ", ") + who(user->ID, user->name());
    // Unlike the mics, an emptied queue is news. As m_queueShown is blank after an entry, the
    // first empty queue prints "nobody" too.
    if (text.empty())
        text = "nobody";
    if (text == m_queueShown)
        return;
    m_queueShown = text;
    console::event("mic", "in the queue: " + text);
}

void ConsoleRoomScreen::OnApplyMicRs(uint8_t result)
{
    // The result is both verdict and place: 0 is a refusal, 3 means third place.
    console::event("mic", result == 0 ? std::string("the apply for a mic was refused")
                                      : "the apply for a mic was taken, place " + std::to_string(result));
}

void ConsoleRoomScreen::startPlayWithRoomItem(const std::shared_ptr<VMRoomItem>& roomItem, const nlohmann::json& info)
{
    if (auto callback = std::exchange(onAllocated, nullptr))
        callback(roomItem, info);
}

void ConsoleRoomScreen::OnLiveZovuOwnerLoginSucceed(int64_t)
{
    ownerLoginAnswered(true, {});
}

void ConsoleRoomScreen::OnLiveZovuOwnerLoginFail(int64_t, int32_t error, const std::string& reason)
{
    std::string text = "(";
    text.append(std::to_string(error)).append(")");
    if (!reason.empty())
        text.append(" ").append(reason);
    ownerLoginAnswered(false, text);
}

void ConsoleRoomScreen::ownerLoginAnswered(bool accepted, const std::string& reason)
{
    // Heard on the kernel thread; the console lives on the main thread.
    platform::MainLoop::main().post(m_scope.bind([this, accepted, reason] {
        // The member is touched only here, on the main thread, and a second answer finds it empty.
        // The lambda holds copies because ownerLoginAnswered may have returned by then.
        if (auto callback = std::exchange(onOwnerLogin, nullptr))
            callback(accepted, reason);
    }));
}
