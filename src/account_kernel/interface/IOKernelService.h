// How the request object and the reliable-pack manager reach the account
// kernel: sending (any thread), opening and closing (the thread that logs in
// or out), and the kernel's login state, kept under the kernel's one state
// lock and handed out as copies.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class OPackRecord;

struct STRU_OLOGIN_INFO {
    enum { STATE_NONE = 0, STATE_LOGGING_IN = 1, STATE_LOGGED_IN = 2 };
    std::string strUserName;
    std::string strPassword;
    std::string strVersion;
    std::string strDeviceId;
    std::string strChannel;
    int64_t i64UserId = 0;
    uint32_t dwSession = 0;
    uint8_t byLoginState = STATE_NONE;
    uint8_t byGuest = 0;
    uint32_t dwProductNum = 0;
};

class IOKernelService {
public:
    enum { SERVER_ACCOUNT = 2 };
    virtual ~IOKernelService() = default;

    // Builds and queues one pack; sequence 0 takes the next number.
    virtual void SendData(int64_t ai64ServerKind, const uint8_t* apData, uint16_t awLen, uint8_t abyNeedReply,
                          uint8_t abyResendCount, uint16_t awTimeOut, uint16_t awSequence) = 0;
    virtual void SendPack(const OPackRecord& arRecord) = 0;
    virtual void SetPackPrefix(uint16_t awPrefix) = 0;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void ResetToken() = 0;

    virtual STRU_OLOGIN_INFO GetLoginInfo() = 0;
    // Runs afUpdate on the login information under the state lock.
    virtual void UpdateLoginInfo(const std::function<void(STRU_OLOGIN_INFO&)>& afUpdate) = 0;
    // 1 arms the fail-over (a login waits for its result) from now; 0 disarms it.
    virtual void SetFailOver(uint8_t abyFlag) = 0;
};
