// The host's sink for account events, called once per reply by the receive
// dispatcher on the thread that runs the kernel's tasks (IZORPKernel::RunTasks).
// Texts and arrays live only for the call. Every event has an empty default.
#pragma once

#include <cstdint>

struct STRU_OSTORE_ROOM_ENTRY {
    uint32_t dwRoomId;
    const char* pRoomName;
};

struct STRU_OUSER_VALUE_ENTRY {
    uint8_t byServiceType;
    uint8_t byLevel;
    uint32_t dwGrowValue;
};

class IOBaseProcess {
public:
    enum { INTERFACE_ID = 100 };
    virtual ~IOBaseProcess() = default;

    virtual void OnLoginRet(uint8_t abyResult, int64_t ai64UserId, const char* apFailReason, uint8_t abyNewUser,
                            const char* apToken) {}
    virtual void OnUserInfo(int64_t ai64UserId, const char* apNickName, int32_t aiPhotoNum, bool abSex,
                            int32_t aiOnlineTime, int32_t aiBirthYear, int32_t aiBirthMonth, uint8_t abyBirthDay,
                            uint8_t abyCountry, const char* apProvince, const char* apCity, const char* apIntro,
                            const char* apMood, const char* apBloodType) {}
    virtual void OnChgUserInfo(uint8_t abyResult, uint8_t abyOption, int64_t ai64UserId) {}
    virtual void OnStoreRoomList(const STRU_OSTORE_ROOM_ENTRY* apRooms, int32_t aiCount) {}
    virtual void OnUserValue(int64_t ai64UserId, uint32_t adwValueSum, const STRU_OUSER_VALUE_ENTRY* apEntries,
                             int32_t aiCount) {}
    virtual void OnStoreRoom(int64_t ai64UserId, int32_t aiRoomId, uint8_t abyType, const char* apRoomName) {}
    virtual void OnStatusChg(int64_t ai64UserId, int32_t aiNewState) {}
};
