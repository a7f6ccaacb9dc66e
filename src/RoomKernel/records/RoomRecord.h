// How a room record is packed and unpacked: its uint16 id, then its fields in
// declared order, walked by the record's own Serialize(CByteStream&) in both
// directions. Records are plain structures on the stack of whichever thread
// builds or reads them (requests on the caller's, received ones on the
// network thread).
//
// A record type R provides `static constexpr uint16_t RECORD_ID` and
// `void Serialize(CByteStream&)`; nested structures and list items provide
// their own Serialize.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "RoomKernel/base/pack/CByteStream.h"

enum { ROOM_RECORD_BUFFER_LEN = 6144 };

// Writes the id (when it fits) and the fields; the record's length.
template <class R>
int32_t PackRoomRecord(R& arRecord, uint8_t* apBuffer, int32_t aiCapacity)
{
    CByteStream oStream(apBuffer, aiCapacity, CByteStream::MODE_WRITE);
    uint16_t iId = R::RECORD_ID;
    oStream.Serialize(iId);
    arRecord.Serialize(oStream);
    return oStream.GetPosition();
}

// Zeroes the record, steps over the id and reads the fields. 1; -1 when the
// record was rejected (a text or byte run whose bytes run past its end). A
// record that ends early reads its missing fields as zeros.
template <class R>
int32_t UnpackRoomRecord(R& arRecord, const uint8_t* apData, int32_t aiLen)
{
    arRecord = R {};
    CByteStream oStream(static_cast<const void*>(apData), aiLen);
    uint16_t iId = 0;
    oStream.Serialize(iId);
    arRecord.Serialize(oStream);
    return oStream.IsBroken() ? -1 : 1;
}

// Packs a request into a 6144-byte buffer and hands it to aSend(data, len)
// when the low 16 bits of its length are not 0; otherwise answers the length
// without sending.
template <class R, class Send>
int32_t SendRoomRecord(R& arRecord, Send&& aSend)
{
    uint8_t szBuffer[ROOM_RECORD_BUFFER_LEN];
    const int32_t iLen = PackRoomRecord(arRecord, szBuffer, sizeof(szBuffer));
    if ((iLen & 0xFFFF) == 0) return iLen;
    return aSend(szBuffer, iLen);
}

// Copies a text argument into a record's array, cut to N - 1 bytes, so that
// it always fits its bound.
template <size_t N>
void SetRecordText(char (&aszText)[N], const char* apValue)
{
    static_assert(N > 0);
    const size_t iLen = apValue != nullptr ? strnlen(apValue, N - 1) : 0;
    if (iLen > 0) std::memcpy(aszText, apValue, iLen);
    aszText[iLen] = 0;
}

// A list: its count field, then the items back to back. Writing writes the
// count and that many items (no more than there are). Reading never trusts
// the count beyond the bytes left: at most one item per aiMinItemLen bytes
// that remain (a last, partial item reads its missing fields as zeros), and
// the count is set to the number of items read.
template <class Count, class T, class Walk>
int32_t SerialList(CByteStream& arStream, Count& arCount, std::vector<T>& arItems, uint32_t aiMinItemLen, Walk aWalk)
{
    static_assert(std::is_integral_v<Count>);
    if (arStream.IsWrite()) {
        const size_t iCount = std::min<size_t>(size_t(arCount), arItems.size());
        if (arStream.Serialize(arCount) == 0) return 0;
        for (size_t i = 0; i < iCount; ++i) aWalk(arStream, arItems[i]);
        return 1;
    }
    arItems.clear();
    if (arStream.Serialize(arCount) == 0) {
        arCount = 0;
        return 0;
    }
    const uint64_t iMin = aiMinItemLen > 0 ? aiMinItemLen : 1;
    const uint64_t iRoom = (uint64_t(std::max(arStream.GetRemaining(), 0)) + iMin - 1) / iMin;
    const uint64_t iWire = arCount > 0 ? uint64_t(arCount) : 0;
    const size_t iCount = size_t(std::min(iWire, iRoom));
    arItems.resize(iCount);
    for (auto& item : arItems) aWalk(arStream, item);
    arCount = Count(iCount);
    return 1;
}

template <class Count, class T>
int32_t SerialList(CByteStream& arStream, Count& arCount, std::vector<T>& arItems, uint32_t aiMinItemLen)
{
    return SerialList(arStream, arCount, arItems, aiMinItemLen, [](CByteStream& s, T& item) { item.Serialize(s); });
}
