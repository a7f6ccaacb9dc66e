/*
 * Picks a room from the web host's list, logs the kernel into it and turns the kernel's callbacks
 * into console lines. FirstRoom() supplies the address, and run() gives the kernel this object as
 * its process before it starts the login. The sinks format their text at once and pass it to
 * Print(), which queues it on the main loop. Those lines appear only while that loop turns, so the
 * wait in run() is also what prints them.
 */
#include "ConsoleRoomSession.h"

#include "ConsoleOutput.h"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "RoomKernel/interface/IBaseKernel.h"
#include "platform/HttpClient.h"
#include "platform/MainLoop.h"

namespace {

// Sink texts are valid only during the call: copy before the hop.
void Print(std::string aKind, std::string aLine)
{
    platform::MainLoop::main().post([kind = std::move(aKind), line = std::move(aLine)] {
        console::event(kind, line);
    });
}

struct RoomAddress {
    int64_t roomId = 0;
    std::string title;
    std::string host;
    uint16_t port = 0;
};

// The first room of the site's room list, with its first server.
std::optional<RoomAddress> FirstRoom(const std::string& webHost)
{
    std::optional<platform::HttpResponse> reply;
    platform::HttpClient::shared().send(
        platform::HttpRequest::get(webHost + "frontend/web/index.php", {{"r", "site/indexlist"}, {"page", "1"}}),
        [&reply](platform::HttpResponse& response) { reply = std::move(response); });
    // A timeout leaves reply empty and takes the same error path as an answer that did not
    // succeed.
    platform::MainLoop::main().runUntil([&reply] { return reply.has_value(); }, std::chrono::seconds(10));
    if (!reply || !reply->succeeded()) {
        console::event("error", "room list: no answer from " + webHost);
        return std::nullopt;
    }
    // With false as the last argument a parse error gives a discarded value instead of an
    // exception, and is_object() then turns it away. Testing contains() first keeps operator[]
    // from adding a null "info".
    auto list = nlohmann::json::parse(reply->text(), nullptr, false);
    if (!list.is_object() || !list.contains("info") || !list["info"].is_array() || list["info"].empty()) {
        console::event("error", "room list: no rooms in the answer");
        return std::nullopt;
    }
    for (const auto& room : list["info"]) {
        if (!room.is_object() || !room.contains("ip") || !room["ip"].is_array() || room["ip"].empty())
            continue;
        const auto& server = room["ip"][0];
        RoomAddress address;
        address.roomId = room.value("roomid", int64_t(0));
        address.title = room.value("title", std::string());
        address.host = server.value("ip", std::string());
        const int64_t port = server.value("port", int64_t(0));
        console::event("room", std::to_string(address.roomId) + " \"" + address.title + "\" with "
                                   + std::to_string(room.value("aud", 0)) + " viewers");
        // Both numbers are checked while still 64 bits wide, because run() narrows the id to
        // int32_t and the port is narrowed below: 65535 passes, while 65536 would wrap to 0 and is
        // passed over.
        if (address.roomId > 0 && address.roomId <= INT32_MAX && !address.host.empty() && port > 0 && port < 65536) {
            address.port = uint16_t(port);
            return address;
        }
    }
    console::event("error", "room list: no room with a usable server");
    return std::nullopt;
}

// Building a std::string from a null pointer is undefined, so null becomes an empty text.
std::string Text(const char* apText) { return apText != nullptr ? apText : ""; }

} // namespace

int ConsoleRoomSession::run(const std::string& webHost, std::chrono::milliseconds aDuration)
{
    const auto room = FirstRoom(webHost);
    if (!room) return 1;
    const int32_t iRoomId = int32_t(room->roomId);
    m_rKernel.SetProcess(this);
    void* pInterface = nullptr;
    if (!m_rKernel.GetInterface(IBaseKernel::INTERFACE_ID, &pInterface)) return 1;
    auto* pBase = static_cast<IBaseKernel*>(pInterface);
    pBase->Init("2.45.390", 0, 160);
    m_rKernel.SetUserInfo(kUserId, "console", "console", 1, 0, 0, 0, 0);

    console::event("room", "logging into room " + std::to_string(iRoomId) + " as user " + std::to_string(kUserId)
                               + " on " + room->host + ":" + std::to_string(room->port));
    if (pBase->LoginRoom(iRoomId, room->host.c_str(), room->port, "", "console", 0) == 0) {
        console::event("error", "room: the connection could not be started");
        return 1;
    }
    platform::MainLoop& loop = platform::MainLoop::main();
    // The condition never holds, so this lasts the whole of aDuration; a refused login is printed
    // but neither ends the wait nor changes the result of 0.
    loop.runUntil([] { return false; }, aDuration);
    pBase->Logout(iRoomId);
    loop.drain();
    console::event("leave", "logged out of room " + std::to_string(iRoomId));
    return 0;
}

bool ConsoleRoomSession::GetInterface(int32_t aiId, void** appInterface)
{
    *appInterface = nullptr;
    // Each cast picks its base before the pointer becomes void*, because the bases lie at
    // different addresses within this object. An unknown id leaves null and returns false.
    if (aiId == IBaseProcess::INTERFACE_ID) *appInterface = static_cast<IBaseProcess*>(this);
    if (aiId == IValueAddedProcess::INTERFACE_ID) *appInterface = static_cast<IValueAddedProcess*>(this);
    return *appInterface != nullptr;
}

void ConsoleRoomSession::OnConnetAborted() { Print("room", "connection lost"); }

void ConsoleRoomSession::OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty,
                                     const char* apTopic, const char* apSalutatory, const char* apRoomPassword)
{
    Print("login", "logged into the room (token " + std::to_string(aiToken) + ", topic \"" + Text(apTopic) + "\", greeting \""
          + Text(apSalutatory) + "\")");
}

void ConsoleRoomSession::OnLoginFailed(uint8_t abyError, const char* apReason)
{
    // std::to_string promotes the uint8_t to int, so code 5 prints as the digit 5.
    Print("error", "room login failed (" + std::to_string(abyError) + ") " + Text(apReason));
}

void ConsoleRoomSession::OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId,
                                       const char* apMood, const char* apControl, const char* apContent)
{
    Print("chat", std::to_string(ai64FromUserId) + ": " + Text(apContent));
}

void ConsoleRoomSession::OnBalanceNotify(int64_t ai64Balance)
{
    Print("balance", std::to_string(ai64Balance) + " (sealed under the agreed session key)");
}
