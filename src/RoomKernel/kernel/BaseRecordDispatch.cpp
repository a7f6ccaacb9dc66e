// Handlers of the room and user records, the login replies and the key
// agreement: decode, apply the own-user filters, build the sink's arrays and
// call the base sink. Network thread only.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RoomKernel/kernel/CRoomKernel.h"
#include "RoomKernel/kernel/RoomDispatch.h"
#include "RoomKernel/records/BaseRecords.h"
#include "RoomKernel/records/KeyAgreementRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomUserRecords.h"

namespace {

// Verification pages the server announces through a broadcast line.
constexpr const char kIdentifyUrlPrefix[] = "http://client.velmora.tv/identify/";

// A name, or the user id in decimal when the record's name is empty.
struct NameText {
    // Room for 36 bytes and the terminator. The longest 64-bit number, with its sign, takes 20
    // characters, so an id is not cut. The text lies inside the object, so moving or copying the
    // object gives the text a new address.
    char sz[37];
    NameText(const char* apName, int64_t ai64UserId)
    {
        // A null name counts as empty. snprintf cuts a longer name to 36 bytes and still
        // terminates it; the cut is by bytes, so it can fall inside a multi-byte character.
        if (apName != nullptr && apName[0] != 0) {
            std::snprintf(sz, sizeof(sz), "%s", apName);
        } else {
            std::snprintf(sz, sizeof(sz), "%" PRId64, ai64UserId);
        }
    }
};

// The result borrows arName's buffer through pszName, so arName must stay alive and in place until
// the sink has returned. Passing a temporary would compile and leave the pointer dangling.
RKN_STRU_USER_RECORD ToUserRecord(const STRU_USER_RECORD_ITEM& arUser, const NameText& arName, uint8_t abyExtra)
{
    RKN_STRU_USER_RECORD oOut {};
    oOut.i64UserId = arUser.i64UserId;
    oOut.pszName = arName.sz;
    oOut.wPhotoNum = arUser.wPhotoNum;
    oOut.byKind = arUser.byKind;
    oOut.iState = arUser.iState;
    oOut.iValue = arUser.iValue3;
    oOut.byExtra = abyExtra;
    // The cast to unsigned makes the shift bring in zeros for a negative state word. With the word
    // 0x81000008 the top byte comes out as 129, and since its low bits AND 12 give 8, the visitor
    // flag below is 1.
    oOut.byStateTop = uint8_t(uint32_t(arUser.iState) >> 24);
    // Both bits are tested together: the bit of value 8 must be set and the bit of value 4 clear.
    // 8 gives 1, while 4 and 12 give 0.
    oOut.byVisitor = (arUser.iState & 12) == 8 ? 1 : 0;
    return oOut;
}

// This handler and the next three hand the record to the kernel itself and do not ask for a base
// sink, so login and key agreement go on even when the host supplied none. A record that does not
// decode is dropped.
void OnVisitorIdentity(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    if (auto r = Decode<STRU_CRS_CL_VISITOR_IDENTITY_ID>(d, n)) k.OnVisitorIdentity(*r);
}

void OnLoginResult(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    if (auto r = Decode<STRU_CRS_CL_LOGIN_RESULT_ID>(d, n)) k.OnLoginResult(*r);
}

void OnServerKey(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    if (auto r = Decode<STRU_CRS_CL_SERVER_KEY_ID>(d, n)) k.OnServerKey(*r);
}

void OnEnvelope(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    if (auto r = Decode<STRU_CRS_CL_ENVELOPE_ID>(d, n)) k.OnEnvelope(*r);
}

void OnUserRecord(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_USER_RECORD_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    // Kept as a named local because the user record below points into it until the sink call has
    // returned.
    NameText oName(r->oUser.szName, r->oUser.i64UserId);
    RKN_STRU_USER_RECORD oUser = ToUserRecord(r->oUser, oName, 1);
    p->OnUserRecordNotify(&oUser);
}

void OnUserRecordList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_USER_RECORD_LIST_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    std::vector<NameText> vecNames;
    // Needed for correctness, not just speed. Each user record points into its name's buffer
    // inside this vector, and growth would move the names and leave the earlier pointers dangling.
    // One name is added per user, so the reserved size is enough; adding more names per user means
    // reserving more.
    vecNames.reserve(r->vecUsers.size());
    std::vector<RKN_STRU_USER_RECORD> vecUsers;
    vecUsers.reserve(r->vecUsers.size());
    for (const auto& user : r->vecUsers) {
        vecNames.emplace_back(user.szName, user.i64UserId);
        vecUsers.push_back(ToUserRecord(user, vecNames.back(), user.byExtra));
    }
    p->OnUserRecordList(vecUsers.empty() ? nullptr : vecUsers.data(), uint16_t(vecUsers.size()));
}

void OnUserLeft(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_USER_LEFT_ID>(d, n);
    // The record is tested before its fields are read, and the && stops there when decoding
    // failed. The other one-line handlers rely on the same order of tests.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnUserLeave(r->i64UserId, r->byType, r->szReason);
}

void OnFlower(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_FLOWER_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnFlowerFrom(r->i64FromUserId, r->i64ToUserId, r->iFlowerIndex);
}

void OnChatLine(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_CHAT_LINE_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnChatMessage(r->byChatType, r->i64FromUserId, r->i64ToUserId, r->szMood, r->szControl, r->szContent);
}

void OnBroadcastText(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_BROADCAST_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    // Finds the address anywhere in the line, so markup before it does not matter. A line without
    // it is an ordinary broadcast and goes on whole with the length from the record.
    const char* pFound = std::strstr(r->szText, kIdentifyUrlPrefix);
    if (pFound == nullptr) {
        p->OnBroadCast(r->i64UserId, r->szText, r->wLength);
        return;
    }
    // sizeof counts the terminator, hence the -1: the prefix has 34 characters, sizeof gives 35,
    // and the search starts at the first character behind the prefix. An address quoted in
    // apostrophes and ending in abc' is thus cut right after abc.
    const char* pCut = std::strchr(pFound + sizeof(kIdentifyUrlPrefix) - 1, '\'');
    // Copied because the address inside the record is followed by the rest of the line, while the
    // sink expects a terminated text. Without a closing apostrophe the rest of the line is taken.
    const std::string strUrl = pCut != nullptr ? std::string(pFound, pCut) : std::string(pFound);
    p->OnChatVerifyCode(strUrl.c_str());
}

void OnUserOperated(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_USER_OPERATED_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnUserBeOperatedNotify(r->i64ManagerId, r->i64UserId, r->byOperation, r->szDescription);
}

void OnRoomPropertyWithLock(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    // 5378 carries the layout of the change request 5377 under its own id.
    auto r = Decode<STRU_CL_CRS_ROOM_PROPERTY_ID>(d, n);
    // The final 1 tells the sink that password and lock byte come from the record; OnRoomTopic
    // calls the same operation with 0 there, since it passes neither.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnRoomPropertyChangedNotify(r->i64UserId, r->szTopic, r->szSalutatory, r->szPassword, r->byLocked, 1);
}

void OnRoomTopic(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_ROOM_TOPIC_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnRoomPropertyChangedNotify(r->i64UserId, r->szTopic, r->szSalutatory, nullptr, 0, 0);
}

void OnTextPairLists(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_TEXT_PAIR_LISTS_ID>(d, n);
    // The record is lent, not given: r still owns it and frees it when the handler returns.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnNotify5424(r.get());
}

void OnNotify5386(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5386_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    // Answers for another user id are dropped here without a trace. OnNotify5388 filters in the
    // same way.
    if (!r || p == nullptr || r->i64UserId != k.GetOwnUserId()) return;
    std::vector<RKN_STRU_NOTIFY_5386_ITEM> vecItems;
    for (const auto& item : r->vecItems) vecItems.push_back({ item.i64Value, item.iValue1, item.iValue2 });
    p->OnNotify5386(uint16_t(vecItems.size()), vecItems.empty() ? nullptr : vecItems.data());
}

void OnNotify5388(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5388_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr || r->i64UserId != k.GetOwnUserId()) return;
    std::vector<RKN_STRU_NOTIFY_5388_ITEM> vecItems;
    for (const auto& item : r->vecItems)
        vecItems.push_back({ item.i64Value, item.iValue1, item.iValue2, item.iValue3 });
    p->OnNotify5388(uint16_t(vecItems.size()), vecItems.empty() ? nullptr : vecItems.data());
}

void OnRoomState(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_ROOM_STATE_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnRoomStateChangedNotify(r->i64UserId, uint16_t(r->sPropertyType), r->iValue != 0);
}

void OnHiddenState(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_HIDDEN_STATE_ID>(d, n);
    // Records of a kind other than 1 are ignored; for those of kind 1, any state but 0 means
    // hidden.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr && r->byKind == 1)
        p->OnUserHermitStateChanged(r->i64UserId, r->byState != 0);
}

void OnUserInfo(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_USER_INFO_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    std::vector<RKN_STRU_USER_INFO_ITEM> vecItems;
    // The loop must take entries by reference: szText is stored as a pointer into the record, and
    // with a copy per round each pointer would refer to an entry that is already gone.
    for (const auto& entry : r->vecEntries) vecItems.push_back({ entry.byType, entry.szText });
    // Built only after the loop, because vecItems may move its storage while it grows and data()
    // is final only then.
    RKN_STRU_USER_INFO_CHANGED oInfo { r->i64UserId, uint8_t(vecItems.size()),
                                       vecItems.empty() ? nullptr : vecItems.data() };
    p->OnUserInfoChanged(&oInfo);
}

void OnGeneralNotice(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_GENERAL_NOTICE_ID>(d, n);
    // Filters on the receiver but passes the sender on, so the two ids must not be swapped.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr && r->i64ToUserId == k.GetOwnUserId())
        p->OnUserGeneralInfo(r->i64FromUserId, r->wType);
}

void OnNotify5533(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5533_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr) p->OnNotify5533(r->i64Value, r->iValue);
}

void OnPeerNotice(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_PEER_NOTICE_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    // The byte works the other way round from its name: 0 means a new user. All three notice types
    // below use the turned value.
    const bool bNewUser = r->byNewUser == 0;
    switch (r->byType) {
    case STRU_CRS_CL_PEER_NOTICE_ID::TYPE_SELLER:
        p->OnSellerNotify(r->i64UserId, bNewUser);
        break;
    case STRU_CRS_CL_PEER_NOTICE_ID::TYPE_ONE: {
        // Each half goes through uint32_t first, because widening a negative int32_t directly
        // would fill the upper half with ones. With iValue1 -1 and iValue2 0 the result is
        // 4294967295, not a value with all 64 bits set.
        const uint64_t iValue = uint64_t(uint32_t(r->iValue1)) | (uint64_t(uint32_t(r->iValue2)) << 32);
        // The comparison is made on the unsigned value. After the cast to int64_t a number with
        // its top bit set would be negative and would wrongly count as below 32 bits.
        p->OnNotify5540(r->i64UserId, int64_t(iValue), r->iValue3, bNewUser, iValue < (uint64_t(1) << 32));
        break;
    }
    case STRU_CRS_CL_PEER_NOTICE_ID::TYPE_PEER:
        // The level comes straight from the server, so it is checked before the call; 0, 6 or a
        // negative number reaches no sink. Notice types not listed are ignored as well.
        if (r->iValue1 >= 1 && r->iValue1 <= 5) p->OnPeerNotify(r->i64UserId, r->iValue1, bNewUser);
        break;
    default:
        break;
    }
}

void OnManageUserResult(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_MANAGE_USER_RESULT_ID>(d, n);
    // The host takes the management type first and the result second, the
    // reverse of their order on the wire.
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr && r->i64UserId == k.GetOwnUserId())
        p->OnManageUserResult(r->i64UserId, int8_t(r->byType), int8_t(r->byResult), r->szDescription);
}

void OnSmallItemList(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_SMALL_ITEM_LIST_ID>(d, n);
    IBaseProcess* p = k.GetBaseProcess();
    if (!r || p == nullptr) return;
    std::vector<RKN_STRU_SMALL_ITEM> vecItems;
    for (const auto& item : r->vecItems) vecItems.push_back({ item.byValue1, item.byValue2, item.iValue });
    // Filled by position, so the order here must follow the fields of RKN_STRU_SMALL_ITEM_LIST.
    // iValue and iCount are both int32_t, so swapping them would still compile.
    RKN_STRU_SMALL_ITEM_LIST oList { r->i64UserId, r->byValue, int32_t(vecItems.size()),
                                     vecItems.empty() ? nullptr : vecItems.data() };
    p->OnGiftListJson(&oList);
}

void OnTemplatedBroadcast(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_TEMPLATED_BROADCAST_ID>(d, n);
    if (IBaseProcess* p = k.GetBaseProcess(); r && p != nullptr)
        p->OnBroadCastWithMuLocationID(r->iLocationId, r->szContent, r->iTemplateId);
}

// Each row ties a record id to the handler that decodes its layout. All handlers share one
// signature, so the compiler does not notice an id paired with the wrong one. A new handler needs
// a row here, since nothing outside this namespace can name it.
const STRU_ROOM_DISPATCH_ENTRY kBaseEntries[] = {
    { RECORD_ID_VISITOR_IDENTITY, OnVisitorIdentity },
    { RECORD_ID_LOGIN_RESULT, OnLoginResult },
    { RECORD_ID_KEY_AGREEMENT_SERVER, OnServerKey },
    { RECORD_ID_ENCIPHERED_ENVELOPE, OnEnvelope },
    { RECORD_ID_USER_RECORD, OnUserRecord },
    { RECORD_ID_USER_LEFT, OnUserLeft },
    { RECORD_ID_USER_RECORD_LIST, OnUserRecordList },
    { RECORD_ID_FLOWER, OnFlower },
    { RECORD_ID_CHAT_LINE, OnChatLine },
    { RECORD_ID_ROOM_BROADCAST_TEXT, OnBroadcastText },
    { RECORD_ID_USER_OPERATED, OnUserOperated },
    { RECORD_ID_ROOM_PROPERTY_CHANGED_LOCK, OnRoomPropertyWithLock },
    { RECORD_ID_ROOM_PROPERTY_CHANGED_TOPIC, OnRoomTopic },
    { RECORD_ID_TEXT_PAIR_LISTS, OnTextPairLists },
    { RECORD_ID_QUERY_5385_ANSWER, OnNotify5386 },
    { RECORD_ID_QUERY_5387_ANSWER, OnNotify5388 },
    { RECORD_ID_ROOM_STATE_CHANGE, OnRoomState },
    { RECORD_ID_HIDDEN_STATE_CHANGE, OnHiddenState },
    { RECORD_ID_USER_INFO_RECORDS, OnUserInfo },
    { RECORD_ID_GENERAL_NOTICE, OnGeneralNotice },
    { RECORD_ID_BASE_NOTICE_5533, OnNotify5533 },
    { RECORD_ID_PEER_NOTICE, OnPeerNotice },
    { RECORD_ID_USER_MANAGEMENT_RESULT, OnManageUserResult },
    { RECORD_ID_SMALL_ITEM_LIST, OnSmallItemList },
    { RECORD_ID_TEMPLATED_BROADCAST, OnTemplatedBroadcast },
};

} // namespace

// The table has static storage, so the pointer stays valid and the caller must not free it. The
// count is worked out from the array, so adding or removing a row needs no change here.
const STRU_ROOM_DISPATCH_ENTRY* GetBaseDispatchEntries(size_t& aiCount)
{
    aiCount = sizeof(kBaseEntries) / sizeof(kBaseEntries[0]);
    return kBaseEntries;
}
