/*
 * Keeps a datagram in one byte vector, header first, and reads or writes its fields at fixed
 * offsets with memcpy or bit masks. Where the extension and the payload begin is not stored but
 * worked out from the CSRC count, the X bit and the extension length in the buffer. So the header
 * has to be finished before the payload is written: a later change to these three moves
 * GetPayloadPtr but not the bytes. The setters grow the buffer when needed and none of them
 * shrinks it.
 */
#include "QXVideo/RTPSession/CRTP_DataFrame.h"

#include <algorithm>
#include <cstring>

namespace cohost {

CRTP_DataFrame::CRTP_DataFrame(int aiPayloadCapacity)
    : miPayloadSize(std::max(aiPayloadCapacity, 0))
    , mBuffer(static_cast<size_t>(miPayloadSize) + HEADER_SIZE, 0)
{
    // 0x80 puts 2 in the top two bits and leaves padding, X and the CSRC count at 0, so the
    // payload starts at byte 12.
    mBuffer[0] = 0x80;
}

uint16_t CRTP_DataFrame::GetSequenceNumber() const
{
    uint16_t v;
    std::memcpy(&v, mBuffer.data() + 2, 2);
    return v;
}

uint32_t CRTP_DataFrame::GetTimestamp() const
{
    uint32_t v;
    std::memcpy(&v, mBuffer.data() + 4, 4);
    return v;
}

uint32_t CRTP_DataFrame::GetSSRC() const
{
    uint32_t v;
    std::memcpy(&v, mBuffer.data() + 8, 4);
    return v;
}

void CRTP_DataFrame::SetPayloadType(int aiType)
{
    // The marker shares this byte and is kept: type 105 with the marker set gives 0xE9.
    mBuffer[1] = static_cast<uint8_t>((mBuffer[1] & 0x80) | (aiType & 0x7f));
}

void CRTP_DataFrame::SetMarker(bool abOn)
{
    mBuffer[1] = static_cast<uint8_t>(abOn ? mBuffer[1] | 0x80 : mBuffer[1] & 0x7f);
}

void CRTP_DataFrame::SetExtension(bool abOn)
{
    mBuffer[0] = static_cast<uint8_t>(abOn ? mBuffer[0] | 0x10 : mBuffer[0] & ~0x10);
}

void CRTP_DataFrame::SetPadding(bool abOn)
{
    mBuffer[0] = static_cast<uint8_t>(abOn ? mBuffer[0] | 0x20 : mBuffer[0] & ~0x20);
}

void CRTP_DataFrame::SetSequenceNumber(uint16_t ausSequence)
{
    std::memcpy(mBuffer.data() + 2, &ausSequence, 2);
}

void CRTP_DataFrame::SetTimestamp(uint32_t auTimestamp)
{
    std::memcpy(mBuffer.data() + 4, &auTimestamp, 4);
}

void CRTP_DataFrame::SetSSRC(uint32_t auSSRC)
{
    std::memcpy(mBuffer.data() + 8, &auSSRC, 4);
}

void CRTP_DataFrame::SetExtensionHeader(uint16_t ausProfile)
{
    const size_t at = HEADER_SIZE + 4u * static_cast<size_t>(GetCSRCCount());
    if (mBuffer.size() < at + 4)
        mBuffer.resize(at + 4, 0);
    const uint16_t zero = 0;
    std::memcpy(mBuffer.data() + at, &ausProfile, 2);
    // A length left by earlier use would still count in the header size, so SetExtensionLength
    // comes after this call. The X bit is not set here.
    std::memcpy(mBuffer.data() + at + 2, &zero, 2);
}

void CRTP_DataFrame::SetExtensionLength(uint16_t ausLength)
{
    const size_t at = HEADER_SIZE + 4u * static_cast<size_t>(GetCSRCCount()) + 2;
    if (mBuffer.size() < at + 2 + ausLength)
        mBuffer.resize(at + 2 + ausLength, 0);
    std::memcpy(mBuffer.data() + at, &ausLength, 2);
}

int16_t CRTP_DataFrame::GetExtensionProfile() const
{
    const size_t at = HEADER_SIZE + 4u * static_cast<size_t>(GetCSRCCount());
    if (mBuffer.size() < at + 2)
        return 0;
    int16_t v;
    std::memcpy(&v, mBuffer.data() + at, 2);
    return v;
}

uint16_t CRTP_DataFrame::GetExtensionLength() const
{
    const size_t at = HEADER_SIZE + 4u * static_cast<size_t>(GetCSRCCount()) + 2;
    if (mBuffer.size() < at + 2)
        return 0;
    uint16_t v;
    std::memcpy(&v, mBuffer.data() + at, 2);
    return v;
}

int CRTP_DataFrame::GetHeaderSize() const
{
    int iSize = HEADER_SIZE + 4 * GetCSRCCount();
    if (GetExtension())
        iSize += 4 + GetExtensionLength();
    return iSize;
}

int CRTP_DataFrame::GetHeaderSizeWithin(int aiLength) const
{
    int iSize = HEADER_SIZE + 4 * GetCSRCCount();
    if (GetExtension()) {
        // The four extension bytes must lie inside the datagram before the length among them is
        // used: with X set and no CSRC, a 14-byte datagram gives -1, as 16 > 14.
        if (iSize + 4 > aiLength)
            return -1;
        iSize += 4 + GetExtensionLength();
    }
    return iSize <= aiLength ? iSize : -1;
}

void CRTP_DataFrame::SetPayloadSize(int aiSize)
{
    if (aiSize < 0)
        aiSize = 0;
    const size_t need = static_cast<size_t>(GetHeaderSize()) + static_cast<size_t>(aiSize);
    if (mBuffer.size() < need)
        mBuffer.resize(need, 0);
    miPayloadSize = aiSize;
}

void CRTP_DataFrame::CopyFrom(const CRTP_DataFrame& aOther)
{
    if (mBuffer.size() < aOther.mBuffer.size())
        mBuffer.resize(aOther.mBuffer.size());
    miPayloadSize = aOther.miPayloadSize;
    // The frame size can exceed the buffer, as when X is set on a full default frame (1040 against
    // 1036), so the copy stops at the source's end.
    const size_t n = std::min(aOther.mBuffer.size(), static_cast<size_t>(aOther.GetFrameSize()));
    std::copy(aOther.mBuffer.begin(), aOther.mBuffer.begin() + static_cast<std::ptrdiff_t>(n), mBuffer.begin());
}

} // namespace cohost
