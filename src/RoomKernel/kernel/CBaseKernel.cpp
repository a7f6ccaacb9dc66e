/*
 * Turns the host's room requests into records and hands them to the room kernel service for
 * sending. Most requests build a zeroed record on the stack, stamp it with the user id read from
 * the service at that moment, and pass it to Send; a few build a JSON object for SendJson instead.
 * The two login entry points first store their texts in members under the login mutex, then
 * connect, and SendLoginRecord chooses the record from the user id and the stored owner flag. That
 * split lets the login be rebuilt later from the stored values without the host's arguments.
 */
#include "RoomKernel/kernel/CBaseKernel.h"

#include "RoomKernel/base/KernelLog.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "RoomKernel/records/BaseRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomRecordJson.h"

namespace {

// Copies at most aiMax bytes. strnlen stops at that bound, so a longer text is cut there and the
// source needs no terminator within it; null gives an empty string.
std::string Cut(const char* apText, size_t aiMax)
{
    if (apText == nullptr) return {};
    return std::string(apText, strnlen(apText, aiMax));
}

} // namespace

// Defined in this source file, so only the members here can instantiate it. SendRoomRecord turns
// the record into bytes and the lambda passes them to the service.
template <class R>
int32_t CBaseKernel::Send(R& arRecord)
{
    return SendRoomRecord(arRecord, [this](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendData(apData, aiLen);
    });
}

// The object is only borrowed: callers keep it in a CJsonPtr, which frees it after this returns.
int32_t CBaseKernel::SendJson(uint16_t aiId, const cJSON* apObject)
{
    return SendJsonRecord(aiId, apObject, [this](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendData(apData, aiLen);
    });
}

void CBaseKernel::Init(const char* apClientVersion, uint8_t abyClientFlag, uint8_t abyProductId)
{
    std::lock_guard<std::mutex> lock(m_oLoginMutex);
    m_strClientVersion = apClientVersion != nullptr ? apClientVersion : "";
    m_byClientFlag = abyClientFlag;
    m_byProductId = abyProductId;
    // Drops an anchor id left from an earlier login; the stored password, device, token and theme
    // are not touched.
    m_i64AnchorId = 0;
}

int32_t CBaseKernel::LoginRoom(int32_t aiRoomId, const char* apHost, uint16_t awPort, const char* apPassword,
                               const char* apDevice, int64_t ai64AnchorId)
{
    {
        // The inner block ends the lock before Login runs. The login builders take this same
        // non-recursive mutex, so holding it across the call would deadlock.
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        m_strPassword = apPassword != nullptr ? apPassword : "";
        m_strDevice = apDevice != nullptr ? apDevice : "";
        // Token, theme and owner flag are reset so that a previous owner login cannot steer this
        // one into SendOwnerLogin.
        m_strToken.clear();
        m_strTheme.clear();
        m_byOwnerLogin = 0;
        m_i64AnchorId = ai64AnchorId;
    }
    return Login(aiRoomId, apHost, awPort);
}

int32_t CBaseKernel::LiveZovuOwnerLogin(int32_t aiRoomId, const char* apHost, uint16_t awPort,
                                        const char* apPassword, const char* apDevice, const char* apToken,
                                        const char* apTheme)
{
    {
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        m_strPassword = apPassword != nullptr ? apPassword : "";
        m_strDevice = apDevice != nullptr ? apDevice : "";
        m_strToken = apToken != nullptr ? apToken : "";
        m_strTheme = apTheme != nullptr ? apTheme : "";
        // This flag is what makes SendLoginRecord pick the JSON login. It only counts for a user
        // with a non-zero id, because the visitor check comes first.
        m_byOwnerLogin = 1;
        m_i64AnchorId = 0;
    }
    return Login(aiRoomId, apHost, awPort);
}

// Returns the room id if that room is already current, 0 if the connect fails, and otherwise the
// result of sending the login record. In the first case nothing is sent, and the texts just stored
// wait for the next login record.
int32_t CBaseKernel::Login(int32_t aiRoomId, const char* apHost, uint16_t awPort)
{
    if (m_pRoomKernelService->GetRoomId() == aiRoomId) return aiRoomId;
    if (m_pRoomKernelService->Connect(aiRoomId, apHost, awPort) == 0) return 0;
    return SendLoginRecord();
}

int32_t CBaseKernel::SendLoginRecord()
{
    const KernelUserInfo oUser = m_pRoomKernelService->GetUserInfo();
    // A user id of 0 means a visitor, whose record carries only a version text and none of the
    // stored login values.
    if (oUser.i64UserId == 0) {
        STRU_CL_CRS_VISITOR_LOGIN_ID oRecord {};
        SetRecordText(oRecord.szVersion, "1.01");
        return Send(oRecord);
    }
    // The flag is copied out so the mutex is free again when the chosen builder locks it.
    bool bOwner;
    {
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        bOwner = m_byOwnerLogin != 0;
    }
    return bOwner ? SendOwnerLogin() : SendRoomLogin();
}

int32_t CBaseKernel::SendRoomLogin()
{
    const KernelUserInfo oUser = m_pRoomKernelService->GetUserInfo();
    STRU_CL_CRS_ROOM_LOGIN_ID oRecord {};
    // The device attribute keeps a bare pointer to its text. Pointing it at this local copy keeps
    // it valid until Send returns, even if another thread replaces m_strDevice once the lock is
    // released.
    std::string strDevice;
    {
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        SetRecordText(oRecord.szVersion, m_strClientVersion.c_str());
        SetRecordText(oRecord.szPassword, m_strPassword.c_str());
        oRecord.byProductId = m_byProductId;
        // Any non-zero client flag is sent as 1.
        oRecord.iFlag = m_byClientFlag != 0 ? 1 : 0;
        oRecord.i64AnchorId = m_i64AnchorId;
        strDevice = m_strDevice;
    }
    oRecord.iRoomId = m_pRoomKernelService->GetRoomId();
    oRecord.i64UserId = oUser.i64UserId;
    SetRecordText(oRecord.szAccount, oUser.strAccount.c_str());
    oRecord.wPhotoNum = oUser.wPhotoNum;
    SetRecordText(oRecord.szDigest, oUser.strPasswordDigest.c_str());
    oRecord.byZero = 0;
    oRecord.byAttributeCount = STRU_CL_CRS_ROOM_LOGIN_ID::ATTRIBUTE_COUNT;

    // Types 6 to 9 carry the gift standing in decimal, 16 the device text;
    // the others are empty texts of length 1.
    const std::string astrGift[4] = {
        std::to_string(uint32_t(oUser.iGivenGiftBase)), std::to_string(uint32_t(oUser.iGivenGiftLevel)),
        std::to_string(uint32_t(oUser.iReceivedGiftBase)), std::to_string(uint32_t(oUser.iReceivedGiftLevel)),
    };
    // The attribute's type equals its index, so type 6 takes astrGift[0] and type 9 takes
    // astrGift[3]. The standings were converted as unsigned 32-bit values: -1 would read
    // "4294967295".
    for (int32_t i = 0; i < STRU_CL_CRS_ROOM_LOGIN_ID::ATTRIBUTE_COUNT; ++i) {
        STRU_LOGIN_ATTRIBUTE& oAttr = oRecord.aAttributes[i];
        oAttr.iType = i;
        const std::string* pText = nullptr;
        if (i >= 6 && i <= 9) pText = &astrGift[i - 6];
        else if (i == 16) pText = &strDevice;
        if (pText != nullptr) {
            // The length leaves out the terminator: a device "abc" gives 3, and an empty device
            // gives 0, not the 1 used for attributes without a text.
            oAttr.iLength = int32_t(pText->size());
            oAttr.pText = pText->c_str();
        } else {
            oAttr.iLength = 1;
            oAttr.pText = nullptr;
        }
    }
    KernelLog("#########loginroom anchorid=%lld", static_cast<long long>(oRecord.i64AnchorId));
    return Send(oRecord);
}

int32_t CBaseKernel::SendOwnerLogin()
{
    const KernelUserInfo oUser = m_pRoomKernelService->GetUserInfo();
    // CJsonPtr owns the object on every return path; if it cannot be created, 0 is returned and
    // nothing is sent.
    CJsonPtr pJson(cJSON_CreateObject());
    if (!pJson) return 0;
    cJSON* p = pJson.get();
    JsonAddInt64(p, "uid", oUser.i64UserId);
    // The temporary string from Cut lives until the end of this statement, which is enough because
    // cJSON copies the text. The limits here and below are in bytes.
    cJSON_AddStringToObject(p, "nick", Cut(oUser.strAccount.c_str(), 36).c_str());
    {
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        cJSON_AddStringToObject(p, "atoken", Cut(m_strToken.c_str(), 32).c_str());
        cJSON_AddStringToObject(p, "theme", Cut(m_strTheme.c_str(), 512).c_str());
        cJSON_AddStringToObject(p, "ver", Cut(m_strClientVersion.c_str(), 32).c_str());
    }
    cJSON_AddNumberToObject(p, "pl1", oUser.iGivenGiftBase);
    cJSON_AddNumberToObject(p, "pl2", oUser.iGivenGiftLevel);
    cJSON_AddNumberToObject(p, "hl1", oUser.iReceivedGiftBase);
    cJSON_AddNumberToObject(p, "hl2", oUser.iReceivedGiftLevel);
    {
        std::lock_guard<std::mutex> lock(m_oLoginMutex);
        cJSON_AddNumberToObject(p, "pid", m_byProductId);
    }
    return SendJson(RECORD_ID_ANCHOR_LOGIN, p);
}

// Sends no record of its own, only closes the room. The stored login values stay as they are.
void CBaseKernel::Logout(int32_t aiRoomId)
{
    KernelLog("#####LogOut In");
    m_pRoomKernelService->Close(aiRoomId);
    KernelLog("#####LogOut out");
}

// Only sends the request; the return value is the result of sending, not the figures.
int32_t CBaseKernel::GetLiveZovuData()
{
    CJsonPtr pJson(cJSON_CreateObject());
    if (!pJson) return 0;
    JsonAddInt64(pJson.get(), "uid", m_pRoomKernelService->GetUserInfo().i64UserId);
    return SendJson(RECORD_ID_BROADCAST_FIGURES_REQUEST_JSON, pJson.get());
}

int32_t CBaseKernel::LiveZovuOwnerLoginReady()
{
    CJsonPtr pJson(cJSON_CreateObject());
    if (!pJson) return 0;
    cJSON_AddNumberToObject(pJson.get(), "ret", 0);
    return SendJson(RECORD_ID_ANCHOR_ROOM_READY_JSON, pJson.get());
}

int32_t CBaseKernel::SendFlower(int64_t ai64ToUserId, int32_t aiFlowerIndex)
{
    STRU_CL_CRS_FLOWER_ID oRecord {};
    oRecord.i64ToUserId = ai64ToUserId;
    oRecord.i64FromUserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord.iFlowerIndex = aiFlowerIndex;
    return Send(oRecord);
}

int32_t CBaseKernel::SendChat(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood, const char* apControl,
                              const char* apContent)
{
    // An empty callback asks for no delivery report; CKernel::SendRoomDataWithDelivery treats one
    // as a plain send.
    return SendChatWithDelivery(abyChatType, ai64ToUserId, apMood, apControl, apContent, {});
}

int32_t CBaseKernel::SendChatWithDelivery(uint8_t abyChatType, int64_t ai64ToUserId, const char* apMood,
                                          const char* apControl, const char* apContent,
                                          RoomDeliveryCallback aDelivered)
{
    // Each of the three texts is cut to one byte less than MAX_TEXT.
    constexpr size_t kMax = STRU_CL_CRS_CHAT_LINE_ID::MAX_TEXT - 1;
    auto oRecord = std::make_unique<STRU_CL_CRS_CHAT_LINE_ID>();
    const int64_t i64Own = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord->iRoomId = m_pRoomKernelService->GetRoomId();
    // Chat type 0 clears the target but not i64ToUserId below: type 0 to user 500 goes out with
    // target 0 and addressee 500.
    oRecord->i64Target = abyChatType != 0 ? ai64ToUserId : 0;
    // Returns the number of bytes copied, 0 for null, and writes no terminator. The copy is
    // skipped at length 0 because memcpy must not be given a null pointer.
    auto copy = [](char* apDest, const char* apText) {
        const size_t iLen = apText != nullptr ? strnlen(apText, kMax) : 0;
        if (iLen > 0) std::memcpy(apDest, apText, iLen);
        return uint16_t(iLen);
    };
    oRecord->wMoodLength = copy(oRecord->szMood, apMood);
    oRecord->wControlLength = copy(oRecord->szControl, apControl);
    oRecord->wContentLength = copy(oRecord->szContent, apContent);
    // Needs the three lengths set above. With mood 0, control 4 and content 10 the body is
    // BODY_FIXED + 14.
    oRecord->wBodyLength = uint16_t(STRU_CL_CRS_CHAT_LINE_ID::BODY_FIXED + oRecord->wMoodLength
                                    + oRecord->wControlLength + oRecord->wContentLength);
    oRecord->i64FromUserId = i64Own;
    oRecord->i64ToUserId = ai64ToUserId;
    oRecord->byChatType = abyChatType;
    oRecord->i64Sender = i64Own;
    // The callback is moved out inside the lambda, so the lambda may hand the bytes over only
    // once; a second call would pass on a moved-from callback.
    return SendRoomRecord(*oRecord, [&](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendDataWithDelivery(apData, aiLen, std::move(aDelivered));
    });
}

int32_t CBaseKernel::ChangeHermitState(uint8_t abyState)
{
    STRU_CL_CRS_HIDDEN_STATE_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord.byKind = 1;
    oRecord.byState = abyState;
    return Send(oRecord);
}

// i64UserId is the user who acts, i64TargetUserId the one acted upon.
int32_t CBaseKernel::ManageUser(int64_t ai64TargetUserId, uint8_t abyType, int32_t aiValue, const char* apText)
{
    STRU_CL_CRS_MANAGE_USER_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord.byType = abyType;
    oRecord.i64TargetUserId = ai64TargetUserId;
    oRecord.iValue = aiValue;
    SetRecordText(oRecord.szText, apText);
    return Send(oRecord);
}

int32_t CBaseKernel::Request5385()
{
    STRU_CL_CRS_QUERY_5385_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    return Send(oRecord);
}

int32_t CBaseKernel::Request5387()
{
    STRU_CL_CRS_QUERY_5387_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    return Send(oRecord);
}

int32_t CBaseKernel::ChangeRoomState(int16_t asPropertyType, int32_t aiValue)
{
    STRU_CL_CRS_ROOM_STATE_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord.iRoomId = m_pRoomKernelService->GetRoomId();
    oRecord.sPropertyType = asPropertyType;
    oRecord.iValue = aiValue;
    // This request carries no extra part, so its length is zero.
    oRecord.wExtraLength = 0;
    return Send(oRecord);
}

int32_t CBaseKernel::SendBroadcast(const char* apText)
{
    STRU_CL_CRS_BROADCAST_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    // Leaves room for the terminator: iLen is at most MAX_TEXT - 1, the last index written below.
    // "hello" gives iLen 5 and wLength 6; null or empty text is still sent, with wLength 1.
    const size_t iLen = apText != nullptr ? strnlen(apText, STRU_CL_CRS_BROADCAST_ID::MAX_TEXT - 1) : 0;
    if (iLen > 0) std::memcpy(oRecord.szText, apText, iLen);
    oRecord.szText[iLen] = 0;
    oRecord.wLength = uint16_t(iLen + 1);  // the terminating zero travels too
    return Send(oRecord);
}

// Lock state, password, topic and salutatory travel together in one record, with nothing to mark a
// single one as unchanged.
int32_t CBaseKernel::ChangeRoomProperty(uint8_t abyLocked, const char* apPassword, const char* apTopic,
                                        const char* apSalutatory)
{
    STRU_CL_CRS_ROOM_PROPERTY_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    SetRecordText(oRecord.szTopic, apTopic);
    SetRecordText(oRecord.szSalutatory, apSalutatory);
    SetRecordText(oRecord.szPassword, apPassword);
    oRecord.byLocked = abyLocked;
    return Send(oRecord);
}

int32_t CBaseKernel::SendUserGeneralInfo(int64_t ai64TargetUserId, uint16_t awType)
{
    STRU_CL_CRS_GENERAL_NOTICE_ID oRecord {};
    const int64_t i64Own = m_pRoomKernelService->GetUserInfo().i64UserId;
    oRecord.iRoomId = m_pRoomKernelService->GetRoomId();
    oRecord.i64Target = ai64TargetUserId;
    // No text follows, so the body is just its fixed part. Unlike in chat, the target is filled in
    // for every type.
    oRecord.wBodyLength = STRU_CL_CRS_GENERAL_NOTICE_ID::BODY_FIXED;
    oRecord.i64FromUserId = i64Own;
    oRecord.i64ToUserId = ai64TargetUserId;
    oRecord.wType = awType;
    oRecord.i64Sender = i64Own;
    return Send(oRecord);
}

void CBaseKernel::ModifyUserInfo(const RKN_STRU_USER_INFO_ITEM* apItems, uint8_t abyCount)
{
    STRU_CL_CRS_USER_INFO_ID oRecord {};
    oRecord.i64UserId = m_pRoomKernelService->GetUserInfo().i64UserId;
    // A null item list counts as zero entries whatever abyCount says, so the loop never reads
    // through it; the record is still sent.
    oRecord.byCount = apItems != nullptr ? abyCount : 0;
    // The vector must match byCount before the loop writes by index. Since byCount is at most 255,
    // the uint8_t index reaches it without wrapping.
    oRecord.vecEntries.resize(oRecord.byCount);
    for (uint8_t i = 0; i < oRecord.byCount; ++i) {
        oRecord.vecEntries[i].byType = apItems[i].byType;
        SetRecordText(oRecord.vecEntries[i].szText, apItems[i].pszText);
    }
    // The result is dropped, so the host does not learn here whether the send succeeded.
    Send(oRecord);
}
