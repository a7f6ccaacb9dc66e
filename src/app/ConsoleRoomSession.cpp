#include "ConsoleRoomSession.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "RoomKernel/interface/IBaseKernel.h"
#include "platform/MainLoop.h"

namespace {

// Sink texts are valid only during the call: copy before the hop.
void Print(std::string aLine)
{
    platform::MainLoop::main().post([line = std::move(aLine)] {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
}

std::string Text(const char* apText) { return apText != nullptr ? apText : ""; }

} // namespace

int ConsoleRoomSession::run(uint16_t awPort, std::chrono::milliseconds aDuration)
{
    m_rKernel.SetProcess(this);
    void* pInterface = nullptr;
    if (!m_rKernel.GetInterface(IBaseKernel::INTERFACE_ID, &pInterface)) return 1;
    auto* pBase = static_cast<IBaseKernel*>(pInterface);
    pBase->Init("2.45.390", 0, 160);
    m_rKernel.SetUserInfo(kUserId, "console", "console", 1, 0, 0, 0, 0);

    std::printf("room: logging into room %d as user %" PRId64 " on 127.0.0.1:%u\n", kRoomId, kUserId,
                unsigned(awPort));
    std::fflush(stdout);
    if (pBase->LoginRoom(kRoomId, "127.0.0.1", awPort, "", "console", 0) == 0) {
        std::printf("room: the connection could not be started\n");
        return 1;
    }
    platform::MainLoop& loop = platform::MainLoop::main();
    loop.runUntil([] { return false; }, aDuration);
    pBase->Logout(kRoomId);
    loop.drain();
    std::printf("room: logged out of room %d\n", kRoomId);
    std::fflush(stdout);
    return 0;
}

bool ConsoleRoomSession::GetInterface(int32_t aiId, void** appInterface)
{
    *appInterface = nullptr;
    if (aiId == IBaseProcess::INTERFACE_ID) *appInterface = static_cast<IBaseProcess*>(this);
    if (aiId == IValueAddedProcess::INTERFACE_ID) *appInterface = static_cast<IValueAddedProcess*>(this);
    return *appInterface != nullptr;
}

void ConsoleRoomSession::OnConnetAborted() { Print("room: connection lost"); }

void ConsoleRoomSession::OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty,
                                     const char* apTopic, const char* apSalutatory, const char* apRoomPassword)
{
    Print("room: logged in (token " + std::to_string(aiToken) + ", topic \"" + Text(apTopic) + "\", greeting \""
          + Text(apSalutatory) + "\")");
}

void ConsoleRoomSession::OnLoginFailed(uint8_t abyError, const char* apReason)
{
    Print("room: login failed (" + std::to_string(abyError) + ") " + Text(apReason));
}

void ConsoleRoomSession::OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId,
                                       const char* apMood, const char* apControl, const char* apContent)
{
    Print("chat: " + std::to_string(ai64FromUserId) + ": " + Text(apContent));
}

void ConsoleRoomSession::OnBalanceNotify(int64_t ai64Balance)
{
    Print("room: key agreed; balance " + std::to_string(ai64Balance) + " arrived sealed under it");
}
