/*
 * Holds the user record and one integer behind a single mutex, shared by the host's threads and
 * the network thread. Getters copy under the lock, so a caller works on a snapshot that may
 * already be out of date. StoreUserInfo replaces the record as a whole, while StoreVisitorIdentity
 * changes some fields in place.
 */
#include "RoomKernel/kernel/IKernelService.h"

#include "RoomKernel/base/CMD5.h"

void IKernelService::SetValue(int32_t aiValue)
{
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    miValue = aiValue;
}

int32_t IKernelService::GetValueOfService() const
{
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    return miValue;
}

KernelUserInfo IKernelService::GetUserInfo() const
{
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    return m_oUserInfo;
}

int64_t IKernelService::GetUserId() const
{
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    return m_oUserInfo.i64UserId;
}

std::string IKernelService::PasswordDigest(const char* apPassword)
{
    // A null password is hashed as an empty text, so the digest always has its full length.
    const char* pText = apPassword != nullptr ? apPassword : "";
    CMD5 oMd5;
    oMd5.Update(pText, uint32_t(std::char_traits<char>::length(pText)));
    uint8_t aDigest[CMD5::DIGEST_LEN];
    oMd5.Final(aDigest);
    static const char kHex[] = "0123456789abcdef";
    std::string strHex;
    for (uint8_t b : aDigest) {
        // High half first: the byte 0x3a becomes "3a".
        strHex += kHex[b >> 4];
        strHex += kHex[b & 15];
    }
    // The 16 digest bytes give 32 characters; dropping the first 5 and the last 3 leaves 24.
    return strHex.substr(5, 24);
}

void IKernelService::StoreUserInfo(int64_t ai64UserId, const char* apAccount, const char* apPassword,
                                   uint16_t awPhotoNum, int32_t aiGivenGiftBase, int32_t aiGivenGiftLevel,
                                   int32_t aiReceivedGiftBase, int32_t aiReceivedGiftLevel)
{
    KernelUserInfo oInfo;
    oInfo.i64UserId = ai64UserId;
    oInfo.wPhotoNum = awPhotoNum;
    oInfo.strAccount = apAccount != nullptr ? apAccount : "";
    oInfo.strPassword = apPassword != nullptr ? apPassword : "";
    oInfo.strPasswordDigest = PasswordDigest(apPassword);
    oInfo.iGivenGiftBase = aiGivenGiftBase;
    oInfo.iGivenGiftLevel = aiGivenGiftLevel;
    oInfo.iReceivedGiftBase = aiReceivedGiftBase;
    oInfo.iReceivedGiftLevel = aiReceivedGiftLevel;
    // Locked only now: the string copies and the hashing are done, so readers wait just for the
    // move.
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    m_oUserInfo = std::move(oInfo);
}

void IKernelService::StoreVisitorIdentity(int64_t ai64UserId, const char* apNickName, uint16_t awPhotoNum)
{
    // One lock over all the changes keeps a reader from seeing the new id with the old name. The
    // gift bases and levels stay as they were.
    std::lock_guard<std::mutex> lock(m_oUserInfoMutex);
    m_oUserInfo.i64UserId = ai64UserId;
    m_oUserInfo.strAccount = apNickName != nullptr ? apNickName : "";
    m_oUserInfo.strPassword.clear();
    m_oUserInfo.wPhotoNum = awPhotoNum;
}
