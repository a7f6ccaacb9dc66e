// Handlers of the gift, balance, award, fireworks, loudspeaker, like, income
// and level records: decode, apply the own-user filters and call the
// value-added sink. Network thread only.
#include <memory>
#include <vector>

#include "RoomKernel/kernel/CRoomKernel.h"
#include "RoomKernel/kernel/RoomDispatch.h"
#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/TaggedRecords.h"
#include "RoomKernel/records/ValueAddedRecords.h"

namespace {

// A result that names another user is dropped. The sink call carries no user id for the sender, so
// the sink could not tell such a result from one of its own.
void OnSendGiftResult(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_SEND_GIFT_RS_ID>(d, n);
    // The order of the tests matters: r and p are checked before r->i64UserId is read, so a record
    // that did not decode is never dereferenced. The sink is fetched anew for each record and may
    // be null, in which case the record is dropped.
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr && r->i64UserId == k.GetOwnUserId())
        p->OnSendGiftResult(r->byResult, r->i64ToUserId, r->iGiftId, r->szGiftName, r->iCount);
}

// Unlike the send result, a gift notice is passed on whoever sent or received it. Both user ids go
// to the sink, which can make the distinction itself.
void OnGiftNotice(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_GIFT_NOTIFY_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnGiftNotify(r->i64FromUserId, r->i64ToUserId, r->iGiftId, r->szGiftName, r->iUseCount, r->iPackMark,
                        r->iPackBeginNumber, r->iPackUseNumber, r->iReceiverCount);
}

// The tagged notice carries what OnGiftNotice passes plus both names, the secret mark and the
// greetings, so it has its own sink method. A plain and a tagged notice each lead to one call, and
// nothing here merges the two.
void OnGiftNoticeTagged(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeTagged<STRU_CL_CRS_GIFT_NOTIFY_EX>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnGiftNotifyEx(r->i64FromUserId, r->i64ToUserId, r->iGiftId, r->szGiftName, r->iUseCount, r->iPackMark,
                          r->iPackBeginNumber, r->iPackUseNumber, r->iReceiverCount, r->szFromName, r->szToName,
                          r->bySecret, r->szGreetings);
}

void OnGiftNoticeWithType(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    // Only a notice whose every key was there is passed on: a text that does
    // not parse or lacks a key is no gift.
    auto r = DecodeJson<STRU_CRS_CL_OFFLINE_GIFT_NOTIFY_JSON>(d, n);
    // The cast keeps the low 8 bits of iSecret, so only values from 0 to 255 arrive unchanged. The
    // gift type comes last and is the one argument that the tagged notice does not have.
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnOffLineGiftNotify(r->i64FromUserId, r->i64ToUserId, r->iGiftId, r->szGiftName, r->iUseCount,
                               r->iPackMark, r->iPackBeginNumber, r->iPackUseNumber, r->iReceiverCount,
                               r->szFromName, r->szToName, uint8_t(r->iSecret), r->szGreetings, r->iGiftType);
}

// The sink gets a pointer to the whole record instead of single fields. The record still belongs
// to r and is freed when the handler returns, so the sink must copy what it wants to keep.
void OnGiftNoticeNames(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_GIFT_NOTIFY_5528_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnNotify5528(r.get());
}

void OnGiftAwardTagged(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeTagged<STRU_CL_CRS_GIFT_AWARD_EX>(d, n);
    // The same ownership holds here: r.get() lends the record for the length of the call only.
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnNotify5589(r.get());
}

// Only the amount is handed to the sink, without a user id. The own-user test is therefore what
// keeps another user's balance from being taken for the own one.
void OnBalance(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_BALANCE_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr && r->i64UserId == k.GetOwnUserId())
        p->OnBalanceNotify(r->i64Balance);
}

void OnNotify5531(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_NOTIFY_5531_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnNotify5531(r->byValue, "");
}

// The two loudspeaker records end in different sink methods. This one goes to OnNotify5530, while
// the sink's OnLoudSpeaker is called by OnLoudSpeakerExtra, so follow the table entry and not the
// handler's name when tracing one.
void OnLoudSpeaker(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CL_CRS_LOUDSPEAKER_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnNotify5530(r.get());
}

// This is a separate record type with its own layout, so its pointer cannot be exchanged with the
// one OnLoudSpeaker lends to the sink.
void OnLoudSpeakerExtra(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_LOUDSPEAKER_EX_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnLoudSpeaker(r.get());
}

void OnAwardNotice(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_AWARD_NOTIFY_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnAwardPropNotify(r->iMark, r->i64UserId, r->szUserName, r->iGiftId, r->iValue, int32_t(r->items.size()),
                             r->items.empty() ? nullptr : r->items.data());
}

// The list is passed in the same way as in OnAwardNotice, but it holds the record's values instead
// of its items. The pointer is good only until the handler returns.
void OnAwardInfo(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_AWARD_INFO_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnAwardPropInfo(r->iValue1, r->i64UserId, r->szUserName, r->iGiftId, r->iValue2,
                           int32_t(r->values.size()), r->values.empty() ? nullptr : r->values.data());
}

// The plain record has no text, so it goes to OnNotify5536 with five fields. The tagged form below
// adds szText and goes to OnFireWorksNotify.
void OnFireworks(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = Decode<STRU_CRS_CL_FIREWORKS_ID>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnNotify5536(r->i64UserId, r->szUserName, r->iGiftId, r->iCount, r->i64GainPoints);
}

void OnFireworksTagged(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeTagged<STRU_CL_CRS_FIREWORKS_EX>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnFireWorksNotify(r->i64UserId, r->szUserName, r->iGiftId, r->iCount, r->i64GainPoints, r->szText);
}

// DecodeJson gives null unless Unpack answers exactly 1, so a like whose text is rejected never
// reaches the sink.
void OnLike(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LIKE_JSON>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnSendLikeNotify(r->i64UserId);
}

void OnIncomeTotal(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_MONEY_CHANGE_JSON>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr) p->OnLiveZovuMoneyChageNotify(r.get());
}

void OnLevelChange(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_LEVEL_EXP_CHANGE_JSON>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnLiveZovuLevelExpChangeNotify(uint16_t(r->sType), r->i64UserId, r->szName, r->iBase, r->iLevel, r->i64Exp,
                                          uint16_t(r->sEffect));
}

// There is no own-user filter here, unlike OnBalance: the balance is passed together with the ids
// and names of both users, so the sink has to check whom it concerns.
void OnAwardWithBalance(CRoomKernel& k, const uint8_t* d, int32_t n)
{
    auto r = DecodeJson<STRU_CRS_CL_AWARD_PROP_JSON>(d, n);
    if (IValueAddedProcess* p = k.GetValueAddedProcess(); r && p != nullptr)
        p->OnAwardPropNotifyJson(r->i64FromUserId, r->szFromName, r->i64ToUserId, r->szToName, r->iPropId,
                                 r->szPropName, r->iTimes, r->szTotalBalance, r->szPrizeValue);
}

// A handler takes effect only through its line here, since an id without an entry is ignored. Each
// id should stand once: BuildTable stores the entries in order, so a second line with the same id
// would replace the first.
constexpr STRU_ROOM_DISPATCH_ENTRY kValueAddedEntries[] = {
    { RECORD_ID_SEND_GIFT_RESULT, OnSendGiftResult },
    { RECORD_ID_GIFT_NOTICE, OnGiftNotice },
    { RECORD_ID_GIFT_NOTICE_TAGGED, OnGiftNoticeTagged },
    { RECORD_ID_GIFT_NOTICE_TYPE_JSON, OnGiftNoticeWithType },
    { RECORD_ID_GIFT_NOTICE_NAMES, OnGiftNoticeNames },
    { RECORD_ID_GIFT_AWARD_NOTICE_TAGGED, OnGiftAwardTagged },
    { RECORD_ID_BALANCE, OnBalance },
    { RECORD_ID_VALUE_ADDED_NOTICE_5531, OnNotify5531 },
    { RECORD_ID_LOUDSPEAKER, OnLoudSpeaker },
    { RECORD_ID_LOUDSPEAKER_EXTRA, OnLoudSpeakerExtra },
    { RECORD_ID_AWARD_NOTICE, OnAwardNotice },
    { RECORD_ID_AWARD_INFO, OnAwardInfo },
    { RECORD_ID_FIREWORKS, OnFireworks },
    { RECORD_ID_FIREWORKS_TAGGED, OnFireworksTagged },
    { RECORD_ID_LIKE_JSON, OnLike },
    { RECORD_ID_INCOME_TOTAL_JSON, OnIncomeTotal },
    { RECORD_ID_LEVEL_CHANGE_JSON, OnLevelChange },
    { RECORD_ID_AWARD_BALANCE_JSON, OnAwardWithBalance },
};

} // namespace

const STRU_ROOM_DISPATCH_ENTRY* GetValueAddedDispatchEntries(size_t& aiCount)
{
    aiCount = std::size(kValueAddedEntries);
    // The array has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kValueAddedEntries;
}
