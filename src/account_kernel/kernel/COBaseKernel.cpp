/*
 * Turns each host call into one request record, stamps it with the user id and session read from
 * the service, and hands the packed bytes to SendData. Login differs: it reopens the socket, arms
 * the fail-over and stores the credentials in the service, from where the kernel can repeat the
 * login later. The other requests are dropped unless a positive user id is known.
 */
#include "account_kernel/kernel/COBaseKernel.h"

#include <charconv>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "account_kernel/interface/IOKernelService.h"
#include "account_kernel/pack/MD5DigestText.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/records/AccountRequests.h"

namespace {

std::string TextOf(const char* apText)
{
    return apText != nullptr ? apText : "";
}

} // namespace

void COBaseKernel::PasswordDigest(const char* apPassword, char (&aszOut)[25])
{
    // A null password gives the same digest as an empty one.
    const std::string strPassword = TextOf(apPassword);
    char szText[MD5_DIGEST_TEXT_SIZE];
    MD5DigestText(strPassword.data(), strPassword.size(), szText);
    std::memcpy(aszOut, szText, 24);
    aszOut[24] = '\0';
}

template <class Record>
bool COBaseKernel::Send(Record& arRecord, uint8_t abyNeedReply, uint8_t abyResendCount)
{
    uint8_t aBuffer[OPackRecord::SEND_CAPACITY];
    bool bAllFitted = true;
    const int32_t iLen = OPackRecordInto(arRecord, aBuffer, sizeof(aBuffer), &bAllFitted);
    if (!bAllFitted || m_pService == nullptr) return false;
    // The prefix must be set before SendData, which writes the current prefix into the pack it
    // builds. The final 0 passed there asks for the next sequence number.
    if (iLen != 0) m_pService->SetPackPrefix(arRecord.wMsgId);
    m_pService->SendData(IOKernelService::SERVER_ACCOUNT, aBuffer, static_cast<uint16_t>(iLen), abyNeedReply,
                         abyResendCount, TIME_OUT_SECONDS, 0);
    return true;
}

bool COBaseKernel::LoggedInIds(int64_t& ai64UserId, uint32_t& adwSession)
{
    if (m_pService == nullptr) return false;
    // Id and session come from one copy, so they belong together. The test is on the id and not on
    // byLoginState: a numeric user name sets the id as soon as Login runs, before the server has
    // answered.
    const STRU_OLOGIN_INFO info = m_pService->GetLoginInfo();
    ai64UserId = info.i64UserId;
    adwSession = info.dwSession;
    return info.i64UserId > 0;
}

void COBaseKernel::Login(const char* apUserName, const char* apPassword, const char* apVersion,
                         const char* apDeviceId, const char* apChannel, uint32_t adwProductNum)
{
    if (m_pService == nullptr) return;
    // A numeric name is the user id: one past 19 digits or past the largest
    // id names no user, and read as an id it would wrap to a negative one.
    const std::string strName = TextOf(apUserName);
    const bool bNumeric = !strName.empty() && strName.find_first_not_of("0123456789") == std::string::npos;
    int64_t i64NamedId = 0;
    if (bNumeric) {
        const auto [end, error] = std::from_chars(strName.data(), strName.data() + strName.size(), i64NamedId);
        // 9223372036854775807 passes; 9223372036854775808 also has 19 digits but from_chars
        // reports it out of range. Returning here, before Close, leaves a running session
        // untouched.
        if (strName.size() > 19 || error != std::errc() || end != strName.data() + strName.size()) return;
    }
    // Every login starts on a freshly opened socket.
    m_pService->Close();
    // Open does nothing on an open kernel, so without the Close before it the old socket and its
    // pending packs would carry on.
    m_pService->Open();
    // Armed before the login is sent, because SendPack consults the fail-over and its clock has to
    // start with this attempt.
    m_pService->SetFailOver(1);

    const std::string strUserName = TextOf(apUserName);
    const std::string strPassword = TextOf(apPassword);
    STRU_OLOGIN_RQ rq;
    OCopyText(rq.szUserName, strUserName.c_str());
    rq.SetDeviceId(apDeviceId);
    OCopyText(rq.szClientVersion, apVersion);
    OCopyText(rq.szChannel, apChannel);
    // A guest has neither name nor password; a name with an empty password is still an ordinary
    // login.
    rq.byGuest = strUserName.empty() && strPassword.empty() ? 1 : 0;
    rq.dwProductNum = adwProductNum;
    char szDigest[25];
    PasswordDigest(apPassword, szDigest);
    OCopyText(rq.szPassword, szDigest);

    // Unlike bNumeric, this is also true for an empty name, which lets the update below keep the
    // id from an earlier login.
    const bool bDigits = strUserName.find_first_not_of("0123456789") == std::string::npos;
    // The state must be stored before the send: the dispatcher drops a login result unless the
    // state is STATE_LOGGING_IN, and SendData stamps the pack with the user id set here.
    m_pService->UpdateLoginInfo([&](STRU_OLOGIN_INFO& info) {
        info.byLoginState = STRU_OLOGIN_INFO::STATE_LOGGING_IN;
        info.strUserName = strUserName;
        info.strPassword = strPassword;
        info.strChannel = TextOf(apChannel);
        info.strVersion = TextOf(apVersion);
        info.byGuest = rq.byGuest;
        info.strDeviceId = TextOf(apDeviceId);
        info.dwProductNum = adwProductNum;
        // A numeric name is the user id; an empty one leaves it as it was.
        if (!bDigits) info.i64UserId = 0;
        else if (!strUserName.empty()) info.i64UserId = i64NamedId;
    });
    Send(rq, 1, LOGIN_RESENDS);
}

void COBaseKernel::GetUserInfo(int64_t ai64UserId)
{
    STRU_OGET_USER_INFO_RQ rq;
    int64_t i64Self = 0;
    if (!LoggedInIds(i64Self, rq.dwSession)) return;
    // The id asked about is the caller's; only the session is the user's own.
    rq.i64UserId = ai64UserId;
    Send(rq, 1, QUERY_RESENDS);
}

bool COBaseKernel::ChangeUserInfo(int32_t aiCount, const STRU_OPROFILE_ITEM* apItems)
{
    STRU_OCHG_USER_INFO_RQ rq;
    if (!LoggedInIds(rq.i64UserId, rq.dwSession)) return false;
    rq.byItemCount = static_cast<uint8_t>(aiCount);
    rq.vecItems.resize(apItems != nullptr ? rq.byItemCount : 0);
    for (size_t i = 0; i < rq.vecItems.size(); ++i) {
        rq.vecItems[i].byType = static_cast<uint8_t>(apItems[i].iType);
        OCopyText(rq.vecItems[i].szValue, apItems[i].pValue);
    }
    // The count must match the items really written: a null array with a count of 3 goes out as 0
    // items.
    rq.byItemCount = static_cast<uint8_t>(rq.vecItems.size());
    return Send(rq, 1, QUERY_RESENDS);
}

void COBaseKernel::GetStoreRoomList()
{
    STRU_OGET_STORE_ROOM_RQ rq;
    if (!LoggedInIds(rq.i64UserId, rq.dwSession)) return;
    Send(rq, 1, QUERY_RESENDS);
}

void COBaseKernel::GetUserValue(int64_t ai64UserId)
{
    STRU_OGET_USER_VALUE_RQ rq;
    int64_t i64Self = 0;
    if (!LoggedInIds(i64Self, rq.dwSession)) return;
    rq.i64UserId = ai64UserId;
    Send(rq, 1, QUERY_RESENDS);
}

void COBaseKernel::StoreRoom(uint8_t abyOperation, uint32_t adwRoomId, const char* apRoomName)
{
    STRU_OSTORE_ROOM rq;
    if (!LoggedInIds(rq.i64UserId, rq.dwSession)) return;
    rq.byOperation = abyOperation;
    rq.dwRoomId = adwRoomId;
    OCopyText(rq.szRoomName, apRoomName);
    Send(rq, 1, QUERY_RESENDS);
}

void COBaseKernel::ChangeUserState(uint8_t abyState, uint8_t abyNewState)
{
    STRU_OUSER_STATE rq;
    if (!LoggedInIds(rq.i64UserId, rq.dwSession)) return;
    rq.byState = abyState;
    rq.byNewState = abyNewState;
    // No reply is wanted, so the reliable-pack manager does not keep this pack; the resend count
    // only travels in the record.
    Send(rq, 0, STATE_RESENDS);
    // A new state of 0 ends the login locally without waiting for the server. The socket stays
    // open until Logout.
    if (abyNewState == 0) {
        m_pService->UpdateLoginInfo([](STRU_OLOGIN_INFO& info) { info.byLoginState = STRU_OLOGIN_INFO::STATE_NONE; });
    }
}

void COBaseKernel::Logout()
{
    // Closing also ends keep-alives and automatic logins, since NetworkPass stops early on a
    // closed kernel. The stored name, password and user id remain.
    if (m_pService == nullptr) return;
    m_pService->SetFailOver(0);
    m_pService->Close();
    m_pService->ResetToken();
}
