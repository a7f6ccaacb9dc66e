// The account requests a host makes (interface 100 of the kernel). Each
// call becomes one request record; replies come later through the host's
// IOBaseProcess. Callable from any thread; none answers anything to use.
#pragma once

#include <cstdint>

struct STRU_OPROFILE_ITEM {
    int32_t iType;        // its low byte names the profile field
    const char* pValue;   // at most 200 bytes are sent
};

class IOBaseKernel {
public:
    enum { INTERFACE_ID = 100 };
    virtual ~IOBaseKernel() = default;

    virtual void Login(const char* apUserName, const char* apPassword, const char* apVersion, const char* apDeviceId,
                       const char* apChannel, uint32_t adwProductNum) = 0;
    virtual void GetUserInfo(int64_t ai64UserId) = 0;
    // False when the record would not fit the send buffer (nothing is sent).
    virtual bool ChangeUserInfo(int32_t aiCount, const STRU_OPROFILE_ITEM* apItems) = 0;
    virtual void GetStoreRoomList() = 0;
    virtual void GetUserValue(int64_t ai64UserId) = 0;
    virtual void StoreRoom(uint8_t abyOperation, uint32_t adwRoomId, const char* apRoomName) = 0;
    virtual void ChangeUserState(uint8_t abyState, uint8_t abyNewState) = 0;
    virtual void Logout() = 0;
};
