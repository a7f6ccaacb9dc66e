// The base requests of the room protocol behind IBaseKernel: each fills one
// record and sends it through the room kernel; the logins also open the room
// connection. Called on the host's threads; the visitor's re-login runs the
// login build on the network thread, so the stored login texts are guarded.
#pragma once

struct cJSON;

#include <cstdint>
#include <mutex>
#include <string>

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/kernel/IRoomKernel.h"

class CBaseKernel : public IBaseKernel, public IRoomKernel {
public:
    explicit CBaseKernel(IRoomKernelService* apService) : IRoomKernel(apService) {}

    void Init(const char* apClientVersion, uint8_t abyClientFlag, uint8_t abyProductId) override;
    int32_t LoginRoom(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                      const char* apDevice, int64_t ai64AnchorId) override;
    int32_t LiveZovuOwnerLogin(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                               const char* apDevice, const char* apToken, const char* apTheme) override;
    void Logout(int32_t aiRoomId) override;
    int32_t GetLiveZovuData() override;
    int32_t LiveZovuOwnerLoginReady() override;
    int32_t SendFlower(int64_t ai64ToUserId, int32_t aiFlowerIndex) override;
    int32_t SendChat(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                     const char* apContent) override;
    int32_t SendChatWithDelivery(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                                 const char* apContent, RoomDeliveryCallback aDelivered) override;
    int32_t ChangeHermitState(uint8_t abyState) override;
    int32_t ManageUser(int64_t ai64TargetUserId, uint8_t abyType, int32_t aiValue, const char* apText) override;
    int32_t Request5385() override;
    int32_t Request5387() override;
    int32_t ChangeRoomState(int16_t asPropertyType, int32_t aiValue) override;
    int32_t SendBroadcast(const char* apText) override;
    int32_t ChangeRoomProperty(uint8_t abyLocked, const char* apPassword, const char* apTopic,
                               const char* apSalutatory) override;
    int32_t SendUserGeneralInfo(int64_t ai64TargetUserId, uint16_t awType) override;
    void ModifyUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems, uint8_t abyCount) override;

    // Builds and sends the login record for the user as it is now: 5335 for
    // a visitor, 5375 for the anchor's own login, else 5372.
    int32_t SendLoginRecord();

private:
    int32_t Login(int32_t aiRoomId, const char* apHost, uint16_t awPort);
    int32_t SendRoomLogin();
    int32_t SendOwnerLogin();
    template <class R>
    int32_t Send(R& arRecord);
    int32_t SendJson(uint16_t aiId, const cJSON* apObject);

    std::mutex m_oLoginMutex;  // the stored login texts and values below
    std::string m_strPassword;
    std::string m_strClientVersion;
    uint8_t m_byClientFlag = 0;
    uint8_t m_byProductId = 0;
    std::string m_strDevice;
    std::string m_strToken;
    std::string m_strTheme;
    uint8_t m_byOwnerLogin = 0;
    int64_t m_i64AnchorId = 0;
};
