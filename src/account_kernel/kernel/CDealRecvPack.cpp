/*
 * Routes each received record by its message id to one handler, which decodes the body into a
 * local record, updates the kernel's login state where the reply calls for it, and then calls the
 * host's sink. Login answers pass two gates: the sequence test in Deal, and the handler's own test
 * that a login is still waiting. The sink pointer is fetched at the moment of the event and may be
 * null; state changes are made all the same, just without a call to the host.
 */
#include "account_kernel/kernel/CDealRecvPack.h"

#include <cstdio>
#include <string>
#include <vector>

#include "account_kernel/interface/IOBaseProcess.h"
#include "account_kernel/kernel/CZORPKernel.h"
#include "account_kernel/records/AccountReplies.h"
#include "account_kernel/records/AccountRequests.h"

namespace {

// The record is returned by value and held by the handler, so the text pointers given to the sink
// stay valid until the handler returns.
template <class Record>
Record Decode(const uint8_t* apData, uint16_t awLen)
{
    Record record;
    OUnpackRecordFrom(record, apData, awLen);
    return record;
}

} // namespace

// The kernel builds this object inside its own constructor, so only the reference is stored here.
// The three login result ids share one handler and therefore one record layout.
CDealRecvPack::CDealRecvPack(CZORPKernel& arKernel) : m_rKernel(arKernel)
{
    m_mapHandlers = {
        { OREC_REDIRECT_RS, &CDealRecvPack::OnRedirect },
        { OREC_LOGIN_RS, &CDealRecvPack::OnLoginResult },
        { OREC_LOGIN_RS_104, &CDealRecvPack::OnLoginResult },
        { OREC_LOGIN_RS_105, &CDealRecvPack::OnLoginResult },
        { OREC_USER_STATE, &CDealRecvPack::OnStatusChange },
        { OREC_KEEP_ALIVE_RS, &CDealRecvPack::OnKeepAliveAnswer },
        { OREC_USER_VALUE_RS, &CDealRecvPack::OnUserValue },
        { OREC_USER_INFO_RS, &CDealRecvPack::OnUserInfo },
        { OREC_STORE_ROOM_LIST_RS, &CDealRecvPack::OnStoreRoomList },
        { OREC_STORE_ROOM, &CDealRecvPack::OnStoreRoom },
        { OREC_CHG_USER_INFO_RS, &CDealRecvPack::OnChgUserInfo },
    };
}

// An id without a handler is dropped silently with 0. The user id, host and port are not used by
// the handlers; they receive the body alone.
int32_t CDealRecvPack::Deal(const uint8_t* apData, uint16_t awLen, uint16_t awMsgId, uint16_t awSequence,
                            int64_t ai64UserId, const char* apHost, uint16_t awPort)
{
    const auto it = m_mapHandlers.find(awMsgId);
    if (it == m_mapHandlers.end()) return 0;
    // A login's answer (its result or a redirect) belongs to the login pack
    // of its sequence: one of an abandoned attempt would log in the wrong
    // account or refuse the attempt that runs now.
    const bool bLoginAnswer = awMsgId == OREC_REDIRECT_RS || awMsgId == OREC_LOGIN_RS ||
                              awMsgId == OREC_LOGIN_RS_104 || awMsgId == OREC_LOGIN_RS_105;
    if (bLoginAnswer && !m_rKernel.AnswersLastLogin(awSequence)) return 0;
    return (this->*(it->second))(apData, awLen);
}

int32_t CDealRecvPack::OnRedirect(const uint8_t* apData, uint16_t awLen)
{
    // Redirect closes the socket and logs in again, so a redirect that arrives once the login is
    // settled must not get through, or it would tear down a working session.
    if (m_rKernel.GetLoginInfo().byLoginState != STRU_OLOGIN_INFO::STATE_LOGGING_IN) return 0;
    const auto rs = Decode<STRU_OREDIRECT_RS>(apData, awLen);
    char szDotted[16];
    std::snprintf(szDotted, sizeof(szDotted), "%u.%u.%u.%u", rs.aServerIp[0], rs.aServerIp[1], rs.aServerIp[2],
                  rs.aServerIp[3]);
    m_rKernel.Redirect(szDotted, rs.wServerPort);
    return 0;
}

int32_t CDealRecvPack::OnLoginResult(const uint8_t* apData, uint16_t awLen)
{
    // A resent login can bring more than one answer. The first one settles the state, so a later
    // one ends here and the host is not told twice.
    if (m_rKernel.GetLoginInfo().byLoginState != STRU_OLOGIN_INFO::STATE_LOGGING_IN) return 0;
    const auto rs = Decode<STRU_OLOGIN_RS>(apData, awLen);
    const bool bSuccess = rs.byResult == STRU_OLOGIN_RS::RESULT_SUCCESS;
    // Success pins the current server: with the fail-over disarmed, CheckServerHost no longer
    // changes the host of outgoing packs. A refusal leaves it armed.
    if (bSuccess) m_rKernel.SetFailOver(0);
    m_rKernel.UpdateLoginInfo([&](STRU_OLOGIN_INFO& info) {
        if (bSuccess) {
            info.byLoginState = STRU_OLOGIN_INFO::STATE_LOGGED_IN;
            info.dwSession = rs.dwSession;
            info.i64UserId = rs.i64UserId;
        } else {
            info.byLoginState = STRU_OLOGIN_INFO::STATE_NONE;
        }
    });
    // The sink is called after the state lock is released, so a slow host does not hold up threads
    // that are sending.
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) {
        pSink->OnLoginRet(rs.byResult, rs.i64UserId, rs.szFailReason, bSuccess ? rs.byNewUser : 0, rs.szToken);
    }
    return 0;
}

int32_t CDealRecvPack::OnStatusChange(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OUSER_STATE>(apData, awLen);
    if (rs.byNewState != 0) return 0;
    // The session is voided before the host hears of it, so a request made from inside the sink
    // carries 0xFFFFFFFF and not the ended session. Logout comes last and discards whatever is
    // still pending.
    m_rKernel.UpdateLoginInfo([](STRU_OLOGIN_INFO& info) { info.dwSession = 0xFFFFFFFF; });
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) pSink->OnStatusChg(rs.i64UserId, 0);
    m_rKernel.GetBaseKernel().Logout();
    return 0;
}

// The body is not read; its arrival is what counts. It restarts the clock that NetworkPass
// compares with RELOGIN_MS, so missing answers end in a new login.
int32_t CDealRecvPack::OnKeepAliveAnswer(const uint8_t* apData, uint16_t awLen)
{
    m_rKernel.SetReLoginTime(m_rKernel.NowMs());
    return 0;
}

int32_t CDealRecvPack::OnUserValue(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OUSER_VALUE_RS>(apData, awLen);
    std::vector<STRU_OUSER_VALUE_ENTRY> entries;
    entries.reserve(rs.vecEntries.size());
    for (const auto& e : rs.vecEntries) entries.push_back({ e.byServiceType, e.byLevel, e.dwGrowValue });
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) {
        pSink->OnUserValue(rs.i64UserId, rs.dwValueSum, entries.data(), static_cast<int32_t>(entries.size()));
    }
    return 0;
}

int32_t CDealRecvPack::OnUserInfo(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OUSER_INFO_RS>(apData, awLen);
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) {
        pSink->OnUserInfo(rs.i64UserId, rs.szNickName, rs.wPhotoNum, rs.bySex != 0, static_cast<int32_t>(rs.dwOnlineTime),
                          rs.wBirthYear, rs.byBirthMonth, rs.byBirthDay, rs.byCountry, rs.szProvince, rs.szCity,
                          rs.szIntro, rs.szMood, rs.szBloodType);
    }
    return 0;
}

int32_t CDealRecvPack::OnStoreRoomList(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OSTORE_ROOM_LIST_RS>(apData, awLen);
    // A list that is not valid returns 1 and raises no event, so the host cannot take it for an
    // empty list.
    if (rs.byResult != STRU_OSTORE_ROOM_LIST_RS::RESULT_VALID) return 1;
    std::vector<STRU_OSTORE_ROOM_ENTRY> rooms;
    rooms.reserve(rs.vecRooms.size());
    // Each entry points at the name inside rs, so rs must stay alive and its vector unchanged
    // until the sink has returned.
    for (const auto& room : rs.vecRooms) rooms.push_back({ room.dwRoomId, room.szRoomName });
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) {
        pSink->OnStoreRoomList(rooms.data(), static_cast<int32_t>(rooms.size()));
    }
    return 0;
}

// The reply has the same record type that COBaseKernel::StoreRoom sends, so byOperation tells the
// host which request it belongs to.
int32_t CDealRecvPack::OnStoreRoom(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OSTORE_ROOM>(apData, awLen);
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) {
        pSink->OnStoreRoom(rs.i64UserId, static_cast<int32_t>(rs.dwRoomId), rs.byOperation, rs.szRoomName);
    }
    return 0;
}

int32_t CDealRecvPack::OnChgUserInfo(const uint8_t* apData, uint16_t awLen)
{
    const auto rs = Decode<STRU_OCHG_USER_INFO_RS>(apData, awLen);
    if (IOBaseProcess* pSink = m_rKernel.GetBaseProcess()) pSink->OnChgUserInfo(rs.byResult, rs.byOption, rs.i64UserId);
    return 0;
}
