// The kernel object's face towards its inner kernels (room and push): the
// user to send as, sending, connecting and closing the two sockets, and
// posting work for the host. The user record is guarded: the host's threads
// set it, the network thread rewrites it for a visitor, readers get copies.
#pragma once

#include <cstdint>
#include <mutex>

#include "RoomKernel/interface/IBaseKernel.h"
#include "RoomKernel/interface/KernelUserInfo.h"

class Task;

class IKernelService {
public:
    void SetValue(int32_t aiValue);
    int32_t GetValueOfService() const;
    KernelUserInfo GetUserInfo() const;
    int64_t GetUserId() const;

    // Fills the record; the digest is derived from the password.
    void StoreUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword, uint16_t awPhotoNum,
                       int32_t aiGivenGiftBase, int32_t aiGivenGiftLevel, int32_t aiReceivedGiftBase,
                       int32_t aiReceivedGiftLevel);
    // A visitor's identity from the server: id, name and photo replace the
    // user's, the password is emptied and the digest kept as it was.
    void StoreVisitorIdentity(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum);

    // The digest text of a password: characters 5 to 28 of its lower-case MD5 hex.
    static std::string PasswordDigest(const char* apPassword);

    // Takes ownership of the task.
    virtual void PostTask(Task* apTask) = 0;
    virtual int32_t SendRoomData(const uint8_t* apData, int32_t aiLen) = 0;
    // SendRoomData, and when it answers 1, aDelivered once later (network thread).
    virtual int32_t SendRoomDataWithDelivery(const uint8_t* apData, int32_t aiLen, RoomDeliveryCallback aDelivered) = 0;
    virtual int32_t ConnectRoom(const char* apHost, uint16_t awPort) = 0;
    virtual void CloseRoom() = 0;
    virtual int32_t SendPushData(const uint8_t* apData, int32_t aiLen) = 0;
    virtual int32_t ConnectPush(const char* apHost, uint16_t awPort) = 0;
    virtual void ClosePush() = 0;

protected:
    ~IKernelService() = default;

private:
    mutable std::mutex m_oUserInfoMutex;
    KernelUserInfo m_oUserInfo;
    int32_t miValue = 0;
};
