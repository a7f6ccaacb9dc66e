// The account kernel's request side (interface 100): each call becomes one
// request record handed to the kernel's IOKernelService. Keeps no state of
// its own; the login information lives in the kernel. Runs on the caller's
// thread: the host's, the network thread's re-login, a redirect's task.
#pragma once

#include <cstdint>

#include "account_kernel/interface/IOBaseKernel.h"

class IOKernelService;

class COBaseKernel : public IOBaseKernel {
public:
    enum {
        LOGIN_RESENDS = 3,
        QUERY_RESENDS = 2,
        STATE_RESENDS = 10,
        TIME_OUT_SECONDS = 5,
        PRODUCT_NUMBER = 160,
    };

    void SetService(IOKernelService* apService) { m_pService = apService; }

    void Login(const char* apUserName, const char* apPassword, const char* apVersion, const char* apDeviceId,
               const char* apChannel, uint32_t adwProductNum) override;
    void GetUserInfo(int64_t ai64UserId) override;
    bool ChangeUserInfo(int32_t aiCount, const STRU_OPROFILE_ITEM* apItems) override;
    void GetStoreRoomList() override;
    void GetUserValue(int64_t ai64UserId) override;
    void StoreRoom(uint8_t abyOperation, uint32_t adwRoomId, const char* apRoomName) override;
    void ChangeUserState(uint8_t abyState, uint8_t abyNewState) override;
    void Logout() override;

    // The wire's password digest: the MD5 text of the password cut to its
    // first 24 characters (unsalted; the server compares exactly this).
    static void PasswordDigest(const char* apPassword, char (&aszOut)[25]);

private:
    // Packs the record into 1025 bytes and sends it; false (nothing sent)
    // when a field did not fit.
    template <class Record>
    bool Send(Record& arRecord, uint8_t abyNeedReply, uint8_t abyResendCount);
    // The user id and session value, when a login has given a positive id.
    bool LoggedInIds(int64_t& ai64UserId, uint32_t& adwSession);

    IOKernelService* m_pService = nullptr;
};
