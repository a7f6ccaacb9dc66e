/*
 * Builds the gift, loudspeaker and like requests and passes each to the room kernel's SendData.
 * Plain and JSON records go through the shared record helpers, which receive the sending step as a
 * lambda; the gift list packs itself into a tag writer and is sent directly. The sender's id is
 * read from the room kernel at each request, because a visitor login can replace it.
 */
#include "RoomKernel/kernel/CValueAddedKernel.h"

#include <memory>
#include <string>
#include <cstring>

#include "RoomKernel/records/RoomRecord.h"
#include "RoomKernel/records/RoomRecordJson.h"
#include "RoomKernel/records/TaggedRecords.h"
#include "RoomKernel/records/ValueAddedRecords.h"

namespace {

// A body text cut to its 1024-byte bound.
uint16_t CopyBodyText(char* apDest, const char* apText)
{
    // The bound keeps one byte for the terminator: of a 2000-byte text 1023 bytes are copied and
    // the zero lands at index 1023. Null counts as an empty text, and the returned length leaves
    // out the terminator.
    const size_t iLen = apText != nullptr ? strnlen(apText, STRU_CHAT_BODY::MAX_TEXT - 1) : 0;
    if (iLen > 0) std::memcpy(apDest, apText, iLen);
    apDest[iLen] = 0;
    return uint16_t(iLen);
}

} // namespace

int64_t CValueAddedKernel::OwnUserId()
{
    // Copies the whole user record to read one field, so a caller that needs the same id twice
    // should call once and reuse the result.
    return m_pRoomKernelService->GetUserInfo().i64UserId;
}

template <class R>
int32_t CValueAddedKernel::Send(R& arRecord)
{
    return SendRoomRecord(arRecord, [this](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendData(apData, aiLen);
    });
}

int32_t CValueAddedKernel::SendJson(uint16_t aiId, const cJSON* apObject)
{
    return SendJsonRecord(aiId, apObject, [this](const uint8_t* apData, int32_t aiLen) {
        return m_pRoomKernelService->SendData(apData, aiLen);
    });
}

int32_t CValueAddedKernel::SendGift(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount)
{
    STRU_CL_CRS_SEND_GIFT_ID oRecord {};
    oRecord.i64UserId = OwnUserId();
    oRecord.i64ToUserId = ai64ToUserId;
    oRecord.iGiftId = aiGiftId;
    SetRecordText(oRecord.szGiftName, apGiftName);
    oRecord.iCount = aiCount;
    return Send(oRecord);
}

void CValueAddedKernel::SendGiftList(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount,
                                     uint8_t abyFlag, const char* apNote)
{
    STRU_CL_CRS_SEND_GIFT_LIST oRecord;
    oRecord.i64UserId = OwnUserId();
    oRecord.i64ToUserId = ai64ToUserId;
    oRecord.iGiftId = aiGiftId;
    SetRecordText(oRecord.szGiftName, apGiftName);
    oRecord.iCount = aiCount;
    oRecord.byFlag = abyFlag;
    SetRecordText(oRecord.szNote, apNote);
    auto pWriter = std::make_unique<CTagWriter>();
    oRecord.Pack(*pWriter);
    // The test looks at the low 16 bits of the size, so an empty pack is not sent, and neither is
    // one of exactly 65536 bytes. The send result is dropped because the interface method returns
    // nothing.
    if ((pWriter->GetSize() & 0xFFFF) != 0) m_pRoomKernelService->SendData(pWriter->GetData(), int32_t(pWriter->GetSize()));
}

int32_t CValueAddedKernel::SendLoudSpeaker(uint8_t abyType, const char* apContent, const char* apControl)
{
    // Allocated on the heap because the body holds two text buffers of 1024 bytes each.
    auto pRecord = std::make_unique<STRU_CL_CRS_LOUDSPEAKER_ID>();
    pRecord->i64UserId = OwnUserId();
    pRecord->byType = abyType;
    STRU_CHAT_BODY& oBody = pRecord->body;
    oBody.wControlLen = CopyBodyText(oBody.szControl, apControl);
    oBody.wContentLen = CopyBodyText(oBody.szContent, apContent);
    // Takes the id already in the record instead of asking again, so both fields agree even if the
    // user changes meanwhile.
    oBody.i64FromUserId = pRecord->i64UserId;
    // Asked of the body last, once both texts and their lengths are in place.
    pRecord->wBodyLength = oBody.GetBodyLength();
    return Send(*pRecord);
}

int32_t CValueAddedKernel::SendLike()
{
    CJsonPtr pObject(cJSON_CreateObject());
    // 0 tells the caller that nothing was sent, here and when the id cannot be added. The smart
    // pointer keeps ownership on every path, and SendJson only borrows the object.
    if (pObject == nullptr) return 0;
    if (!JsonAddInt64(pObject.get(), "uid", OwnUserId())) return 0;
    return SendJson(RECORD_ID_LIKE_JSON, pObject.get());
}
