// The bare room session velmora runs until the room service takes over the
// console: the host of the process-wide room kernel, logged into a room as
// user 1001 on the room server that the web host's room list names (the
// sandbox's). The kernel's events arrive on its network thread and are
// printed on the main thread, the way the room service hands them to the
// screens. run() is called on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "RoomKernel/interface/ISdkKernel.h"
#include "RoomKernel/interface/ISdkProcess.h"

class ConsoleRoomSession : public ISdkProcess, public IBaseProcess, public IValueAddedProcess {
public:
    static constexpr int64_t kUserId = 1001;

    explicit ConsoleRoomSession(ISdkKernel& arKernel) : m_rKernel(arKernel) {}

    // Reads the room list at webHost, logs into its first room, prints events
    // for aDuration, logs out. 0 when the login could be started, 1 otherwise.
    int run(const std::string& webHost, std::chrono::milliseconds aDuration);

    bool GetInterface(int32_t aiId, void** appInterface) override;
    void SwitchThread() override { m_rKernel.RunTasks(); }

    void OnConnetAborted() override;
    void OnLoginSucc(uint32_t aiToken, int32_t aiRoomState, int64_t ai64RoomProperty, const char* apTopic,
                     const char* apSalutatory, const char* apRoomPassword) override;
    void OnLoginFailed(uint8_t abyError, const char* apReason) override;
    void OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t ai64ToUserId, const char* apMood,
                       const char* apControl, const char* apContent) override;
    void OnBalanceNotify(int64_t ai64Balance) override;

private:
    ISdkKernel& m_rKernel;
};
