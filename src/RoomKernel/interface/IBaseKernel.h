// The base requests of the room protocol (interface id 100): room login and
// logout, chat, flowers, hidden state, user management, room state and
// property changes, broadcasts and user information. Called on the host's
// threads; each request packs one record and queues it on the room socket.
#pragma once

#include <cstdint>
#include <functional>

#include "RoomKernel/interface/RKNSinkStructs.h"

// Told once, on the network thread, what became of a record the kernel
// took: true once the room server's TCP has acknowledged all of its bytes,
// false when its connection ended first.
using RoomDeliveryCallback = std::function<void(bool abDelivered)>;

class IBaseKernel {
public:
    enum { INTERFACE_ID = 100 };

    virtual void Init(const char* apClientVersion, uint8_t abyClientFlag, uint8_t abyProductId) = 0;
    // 0 when the connection could not be started, the room id when that room
    // is already current (nothing sent), otherwise non-zero.
    virtual int32_t LoginRoom(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                              const char* apDevice, int64_t ai64AnchorId) = 0;
    virtual int32_t LiveZovuOwnerLogin(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                                       const char* apDevice, const char* apToken, const char* apTheme) = 0;
    // Closes the room's connection when it is the current room; sends nothing.
    virtual void Logout(int32_t aiRoomId) = 0;
    virtual int32_t GetLiveZovuData() = 0;
    virtual int32_t LiveZovuOwnerLoginReady() = 0;
    virtual int32_t SendFlower(int64_t ai64ToUserId, int32_t aiFlowerIndex) = 0;
    virtual int32_t SendChat(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                             const char* apContent) = 0;
    // SendChat, and when it answers 1, aDelivered later: the protocol has no
    // answer for a chat line, so only the server's TCP can say it arrived.
    virtual int32_t SendChatWithDelivery(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood,
                                         const char* apControl, const char* apContent,
                                         RoomDeliveryCallback aDelivered) = 0;
    virtual int32_t ChangeHermitState(uint8_t abyState) = 0;
    virtual int32_t ManageUser(int64_t ai64TargetUserId, uint8_t abyType, int32_t aiValue, const char* apText) = 0;
    virtual int32_t Request5385() = 0;
    virtual int32_t Request5387() = 0;
    virtual int32_t ChangeRoomState(int16_t asPropertyType, int32_t aiValue) = 0;
    virtual int32_t SendBroadcast(const char* apText) = 0;
    virtual int32_t ChangeRoomProperty(uint8_t abyLocked, const char* apPassword, const char* apTopic,
                                       const char* apSalutatory) = 0;
    virtual int32_t SendUserGeneralInfo(int64_t ai64TargetUserId, uint16_t awType) = 0;
    virtual void ModifyUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems, uint8_t abyCount) = 0;

protected:
    ~IBaseKernel() = default;
};
