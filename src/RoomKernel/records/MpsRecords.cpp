/*
 * Packs and unpacks the message-push records. Pack and Unpack wrap the caller's bytes in a
 * CByteStream and call the virtual Serialize, so the derived record's walk runs: first the base's
 * 8 bytes, then its own fields. The order of the calls is the wire layout in both directions. The
 * first field that fails ends the walk with -1, and what was handled before it stays written or
 * read.
 */
#include "RoomKernel/records/MpsRecords.h"

#include <bit>
#include <cstring>
#include <ctime>

namespace {

// Reverses the bytes on a little-endian host, so the same call converts either way: uint16 0x0001
// becomes 0x0100, which lies in memory as 00 01.
template <class T>
T Swap(T aValue)
{
    if constexpr (std::endian::native == std::endian::big) return aValue;
    using U = std::make_unsigned_t<T>;
    U v = U(aValue);
    U r = 0;
    for (size_t i = 0; i < sizeof(T); ++i) r = U(r | U(U(v >> (8 * i)) & 0xFF) << (8 * (sizeof(T) - 1 - i)));
    return T(r);
}

// A counted text of the push records: the count has been walked; its bytes
// follow. Reading gives the record a fresh buffer with a terminating zero.
int32_t CountedText(CByteStream& aStream, uint16_t awLen, std::unique_ptr<char[]>& apText)
{
    if (aStream.IsWrite()) {
        // A zero count needs no buffer; any other count needs one of at least awLen bytes, and a
        // null one fails the record.
        if (awLen == 0) return 1;
        return apText && aStream.Raw(apText.get(), awLen) == 1 ? 1 : -1;
    }
    // Checked before allocating, so a count of 65535 in a short payload costs no buffer. apText is
    // replaced only once the bytes are in, so a failed read keeps the old text.
    if (aStream.GetRemaining() < awLen) return -1;
    auto pText = std::make_unique<char[]>(size_t(awLen) + 1);
    if (aStream.Raw(pText.get(), awLen) != 1) return -1;
    pText[awLen] = 0;
    apText = std::move(pText);
    return 1;
}

} // namespace

template <class T>
int32_t STRU_CL_TCP_MPS_PKG_BASE::BigEndian(CByteStream& aStream, T& aValue)
{
    if (aStream.IsWrite()) {
        // Swaps a copy: the record keeps host order and can be packed again.
        T v = Swap(aValue);
        return aStream.Serialize(v) == 1 ? 1 : -1;
    }
    T v {};
    if (aStream.Serialize(v) != 1) return -1;
    aValue = Swap(v);
    return 1;
}

STRU_CL_TCP_MPS_PKG_BASE::STRU_CL_TCP_MPS_PKG_BASE(uint16_t awType)
    : wType(awType), dwTime(uint32_t(std::time(nullptr)))
{
}

int32_t STRU_CL_TCP_MPS_PKG_BASE::Serialize(CByteStream& aStream, int32_t, int32_t aiMode)
{
    if (aStream.GetMode() != aiMode) return -1;
    if (BigEndian(aStream, wType) < 0) return -1;
    // The reserved half-word is sent as zero and never read.
    uint16_t wZero = 0;
    // Writing sends the local zero whatever wReserved holds; reading stores the half-word in
    // wReserved.
    if (BigEndian(aStream, aStream.IsWrite() ? wZero : wReserved) < 0) return -1;
    return BigEndian(aStream, dwTime);
}

int32_t STRU_CL_TCP_MPS_PKG_BASE::Pack(uint8_t* apBuffer, int32_t aiCapacity)
{
    CByteStream stream(apBuffer, aiCapacity, CByteStream::MODE_WRITE);
    if (Serialize(stream, aiCapacity, CByteStream::MODE_WRITE) < 0) return -1;
    return stream.GetPosition();
}

// The received type overwrites wType without being compared, and bytes after the last field do not
// fail the call.
int32_t STRU_CL_TCP_MPS_PKG_BASE::Unpack(const uint8_t* apData, int32_t aiLen)
{
    CByteStream stream(static_cast<const void*>(apData), aiLen);
    return Serialize(stream, aiLen, CByteStream::MODE_READ) < 0 ? -1 : 1;
}

STRU_CL_TCP_MPS_PKG_LOGIN_RQ::STRU_CL_TCP_MPS_PKG_LOGIN_RQ() : STRU_CL_TCP_MPS_PKG_BASE(MPS_PKG_LOGIN_RQ) {}

// 8 base bytes + 8 + 2 + 4 + 16 = 38, the SIZE of the header. The block is raw bytes, so it is not
// swapped.
int32_t STRU_CL_TCP_MPS_PKG_LOGIN_RQ::Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode)
{
    if (STRU_CL_TCP_MPS_PKG_BASE::Serialize(aStream, aiLen, aiMode) < 0) return -1;
    if (BigEndian(aStream, i64UserId) < 0) return -1;
    if (BigEndian(aStream, wConnectType) < 0) return -1;
    if (BigEndian(aStream, dwValue) < 0) return -1;
    return aStream.Raw(abyBlock, sizeof(abyBlock)) == 1 ? 1 : -1;
}

STRU_CL_TCP_MPS_PKG_LOGIN_ACK::STRU_CL_TCP_MPS_PKG_LOGIN_ACK() : STRU_CL_TCP_MPS_PKG_BASE(MPS_PKG_LOGIN_ACK) {}

int32_t STRU_CL_TCP_MPS_PKG_LOGIN_ACK::Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode)
{
    if (STRU_CL_TCP_MPS_PKG_BASE::Serialize(aStream, aiLen, aiMode) < 0) return -1;
    if (BigEndian(aStream, wResult) < 0) return -1;
    if (aStream.Serialize(byUnused) != 1) return -1;
    if (BigEndian(aStream, wTextLen) < 0) return -1;
    return CountedText(aStream, wTextLen, pText);
}

STRU_CL_TCP_MPS_PKG_PUSH_MSG::STRU_CL_TCP_MPS_PKG_PUSH_MSG() : STRU_CL_TCP_MPS_PKG_BASE(MPS_PKG_PUSH_MSG) {}

int32_t STRU_CL_TCP_MPS_PKG_PUSH_MSG::Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode)
{
    if (STRU_CL_TCP_MPS_PKG_BASE::Serialize(aStream, aiLen, aiMode) < 0) return -1;
    if (aStream.Serialize(byTextType) != 1) return -1;
    if (BigEndian(aStream, wTextLen) < 0) return -1;
    return CountedText(aStream, wTextLen, pText);
}
