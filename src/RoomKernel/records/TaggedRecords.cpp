/*
 * Converts the extensible records to and from bytes, with CTagWriter on the way out and CTagReader
 * on the way in. An Unpack reads its fields in wire order, mostly without testing single reads,
 * and answers from IsOk at the end, so the order of the lines is the wire format. The two user
 * lists add a walk over items with their own lengths. They differ in how a bad item is treated:
 * one skips to the item's declared end, the other stops there and keeps what came before.
 */
#include "RoomKernel/records/TaggedRecords.h"

#include <algorithm>

#include "RoomKernel/records/CTagReader.h"

void STRU_CL_CRS_SEND_GIFT_LIST::Pack(CTagWriter& aWriter) const
{
    aWriter.Write(wId);
    aWriter.Write(i64UserId);
    aWriter.Write(i64ToUserId);
    aWriter.Write(iGiftId);
    aWriter.WriteText(szGiftName, GIFT_NAME_CAPACITY);
    aWriter.Write(iCount);
    aWriter.Write(byFlag);
    aWriter.WriteText(szNote, NOTE_CAPACITY);
    // Opens and closes the block with nothing in it. It still has to be written, because the form
    // ends in an extension block.
    aWriter.EndExtension(aWriter.BeginExtension());
}

// Fields are filled as they are read, so after a false result the record may be partly
// overwritten.
bool STRU_CL_CRS_GIFT_NOTIFY_EX::Unpack(const uint8_t* apData, uint32_t aiLen)
{
    CTagReader r(apData, aiLen);
    r.Read(wId);
    r.Read(i64FromUserId);
    r.Read(i64ToUserId);
    r.Read(iGiftId);
    r.ReadText(szGiftName, sizeof(szGiftName));
    r.Read(iUseCount);
    r.Read(iPackMark);
    r.Read(iPackBeginNumber);
    r.Read(iPackUseNumber);
    r.Read(iReceiverCount);
    r.ReadText(szFromName, sizeof(szFromName));
    r.ReadText(szToName, sizeof(szToName));
    r.Read(bySecret);
    r.ReadText(szGreetings, sizeof(szGreetings));
    r.SkipExtension();
    return r.IsOk();
}

bool STRU_CL_CRS_FIREWORKS_EX::Unpack(const uint8_t* apData, uint32_t aiLen)
{
    CTagReader r(apData, aiLen);
    r.Read(wId);
    r.Read(i64UserId);
    r.ReadText(szUserName, sizeof(szUserName));
    r.Read(iGiftId);
    r.Read(iCount);
    r.Read(i64GainPoints);
    r.ReadText(szText, sizeof(szText));
    r.SkipExtension();
    return r.IsOk();
}

bool STRU_CL_CRS_GIFT_AWARD_EX::Unpack(const uint8_t* apData, uint32_t aiLen)
{
    CTagReader r(apData, aiLen);
    r.Read(wId);
    r.Read(i64FromUserId);
    r.ReadText(szFromName, sizeof(szFromName));
    r.Read(i64ToUserId);
    r.ReadText(szToName, sizeof(szToName));
    r.Read(iGiftId);
    r.ReadText(szGiftName, sizeof(szGiftName));
    for (auto& v : aiValue1) r.Read(v);
    r.ReadText(szText1, sizeof(szText1));
    for (auto& v : aiValue2) r.Read(v);
    r.Read(sValue3);
    for (auto& v : aiValue4) r.Read(v);
    for (auto& v : abyFlag) r.Read(v);
    r.ReadText(szText2, sizeof(szText2));
    r.SkipExtension();
    return r.IsOk();
}

namespace {

// Reads an item's length and answers where the item ends; false (and the
// reader spent) when the item does not lie inside the record.
bool ItemEnd(CTagReader& r, uint32_t& aiEnd)
{
    int32_t iLength = 0;
    if (!r.Read(iLength)) return false;
    // The sign is tested before the cast, since -1 would turn into 4294967295. The sum is 64-bit
    // so it cannot wrap: position 10 with length 20 in a 25-byte record gives 30 and fails.
    if (iLength < 0 || uint64_t(r.GetPosition()) + uint32_t(iLength) > r.GetSize()) {
        r.SetFailed();
        return false;
    }
    aiEnd = r.GetPosition() + uint32_t(iLength);
    return true;
}

// One tagged value of a 5590 item. Known fields are read with their own
// width whatever the wire type says. False when the value would run past the
// item's end: the item ends there.
bool ReadUserDataField(CTagReader& r, uint32_t aiEnd, STRU_USER_DATA_EX_ITEM& aItem)
{
    if (r.GetPosition() + 1 > aiEnd) return false;
    uint8_t iTag = 0;
    r.Read(iTag);
    // The upper five bits are the field number and the low three the wire type: tag 50 is field 6,
    // type 2, and its value goes to aiValue[0].
    const uint32_t iField = iTag >> 3;
    const uint32_t iLeft = aiEnd - r.GetPosition();
    if (iField >= 1 && iField <= 5) {
        if (iLeft < 1) return false;
        return r.Read(aItem.abyValue[iField - 1]);
    }
    if (iField >= 6 && iField <= 9) {
        if (iLeft < 4) return false;
        return r.Read(aItem.aiValue[iField - 6]);
    }
    // Skipped values, and the list, need their own length first.
    uint64_t iWidth = 0;
    // Field 10 is measured as a counted value even if its tag says otherwise, because
    // ReadInt64List reads it below.
    const uint32_t iWire = iField == 10 ? uint32_t(CTagReader::WIRE_COUNTED) : (iTag & 7u);
    switch (iWire) {
    case CTagReader::WIRE_1: iWidth = 1; break;
    case CTagReader::WIRE_2: iWidth = 2; break;
    case CTagReader::WIRE_4: iWidth = 4; break;
    case CTagReader::WIRE_8: iWidth = 8; break;
    case CTagReader::WIRE_COUNTED: {
        uint32_t n = 0;
        if (iLeft < 4 || !r.PeekCount(n)) return false;
        // Four bytes of count plus n bytes of data, so n = 24 needs 28 bytes. The 64-bit sum keeps
        // a huge n from wrapping past the check.
        iWidth = 4 + uint64_t(n);
        break;
    }
    default: iWidth = 0; break;
    }
    // Tested before the value is consumed, so the reader has not failed and the caller can still
    // seek to the next item.
    if (iWidth > iLeft) return false;
    if (iField == 10) {
        uint32_t iCount = 0;
        if (!r.ReadInt64List(aItem.ai64List, STRU_USER_DATA_EX_ITEM::MAX_LIST, iCount)) return false;
        aItem.iListCount = iCount;
        return true;
    }
    return r.SkipValue(iTag);
}

} // namespace

bool STRU_CL_CRS_USER_DATA_EX::Unpack(const uint8_t* apData, uint32_t aiLen)
{
    CTagReader r(apData, aiLen);
    r.Read(wId);
    r.Read(byIsLast);
    int32_t iWireCount = 0;
    r.Read(iWireCount);
    iCount = 0;
    // A wire count of 250 becomes 100 and -3 becomes 0, which keeps the index inside aItems.
    const int32_t iRead = std::clamp(iWireCount, 0, int32_t(MAX_ITEMS));
    for (int32_t i = 0; i < iRead && r.IsOk(); ++i) {
        uint32_t iEnd = 0;
        if (!ItemEnd(r, iEnd)) break;
        STRU_USER_DATA_EX_ITEM& item = aItems[i];
        // Clears what an earlier Unpack left, since fields absent from the wire are not written.
        item = {};
        // An item too short for the user id is still kept, with all fields zero.
        if (r.GetPosition() + 8 <= iEnd) {
            r.Read(item.i64UserId);
            while (r.IsOk() && r.GetPosition() < iEnd && ReadUserDataField(r, iEnd, item)) {
            }
        }
        // Moves to the declared end however much of the item was understood, so the next length is
        // read from the right place.
        r.Seek(iEnd);
        if (r.IsOk()) iCount = i + 1;
    }
    // Past the hundredth item the rest of the record is left unread.
    if (r.IsOk() && iWireCount <= int32_t(MAX_ITEMS)) r.SkipExtension();
    if (!r.IsOk()) iCount = 0;
    return r.IsOk();
}

bool STRU_CL_CRS_USER_ENTER_EX::Unpack(const uint8_t* apData, uint32_t aiLen)
{
    CTagReader r(apData, aiLen);
    r.Read(wId);
    r.Read(byIsLast);
    int32_t iWireCount = 0;
    r.Read(iWireCount);
    // The schema holds one tag for each extra value that follows the fixed fields in every item.
    r.ReadSchema(abySchema, MAX_SCHEMA, iSchemaCount);
    iCount = 0;
    bool bWhole = true;
    // Runs to the full wire count, not to MAX_ITEMS: items past the 150th are parsed and dropped
    // so that the reader arrives at the extension block.
    for (int32_t i = 0; i < iWireCount && r.IsOk(); ++i) {
        int32_t iLength = 0;
        if (!r.Read(iLength)) break;
        // Counted from after the length field: position 20 and length 60 give 80. A negative
        // length makes this value meaningless and is rejected below.
        const uint64_t iEnd = uint64_t(r.GetPosition()) + uint64_t(int64_t(iLength));
        STRU_USER_ENTER_EX_ITEM item;
        r.Read(item.i64UserId);
        r.ReadText(item.szNickName, sizeof(item.szNickName));
        r.Read(item.sPhotoNumber);
        r.Read(item.iPower);
        r.Read(item.byUserState);
        r.Read(item.byVoiceState);
        // These values carry no tag of their own, so the schema byte stands in for it.
        for (uint32_t t = 0; t < iSchemaCount && r.IsOk(); ++t) r.SkipValue(abySchema[t]);
        if (!r.IsOk()) break;
        // An item that does not end where its length says: the items read
        // so far are delivered, the rest are not trusted.
        if (iLength < 0 || r.GetPosition() != iEnd) {
            // The reader itself has not failed, so the result stays true. The extension is not
            // skipped, because the position no longer marks a known boundary.
            bWhole = false;
            break;
        }
        if (i < int32_t(MAX_ITEMS)) {
            aItems[i] = item;
            iCount = i + 1;
        }
    }
    if (r.IsOk() && bWhole) r.SkipExtension();
    // A failure, even in the extension block, withdraws all items through the count; the array
    // keeps its contents.
    if (!r.IsOk()) iCount = 0;
    return r.IsOk();
}
