/*
 * Fills pack records and converts them to and from enciphered datagrams. For sending, FillForSend
 * sets the addressing and data, then Pack lays out the plain body, enciphers it between prefix and
 * trailer and reports the length. For receiving, FillForReceive notes the sender and Unpack fills
 * in what the datagram carries. Pack and Unpack must agree on each body offset, so a layout change
 * has to be made in both, along with BODY_OVERHEAD.
 */
#include "account_kernel/pack/OPackRecord.h"

#include <cstring>
#include <vector>

#include "account_kernel/pack/OBlowfish.h"

namespace {

// The field needs aiMax + 1 bytes. It is cleared before the copy, so apText must not point into
// it; null gives an empty text.
void CopyCut(char* apField, size_t aiMax, const char* apText)
{
    const size_t iLen = apText != nullptr ? strnlen(apText, aiMax) : 0;
    std::memset(apField, 0, aiMax + 1);
    if (iLen > 0) std::memcpy(apField, apText, iLen);
}

void PutLE(uint8_t* p, uint64_t v, int aiBytes)
{
    for (int i = 0; i < aiBytes; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint64_t GetLE(const uint8_t* p, int aiBytes)
{
    uint64_t v = 0;
    for (int i = 0; i < aiBytes; ++i) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

} // namespace

bool OPackRecord::FillForSend(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiDataLen,
                              uint16_t awSequence, uint8_t abyKind, int32_t aiResendCount, uint8_t abyNeedReply,
                              int64_t ai64UserId, const char* apToken, uint16_t awPrefix)
{
    CopyCut(szHost, HOST_LEN, apHost);
    CopyCut(szToken, TOKEN_LEN, apToken);
    wPort = awPort;
    // Data that does not fit leaves a record with length 0 but all the other arguments filled in,
    // so the caller has to look at the result before packing it.
    const bool bFits = aiDataLen <= MAX_DATA_LEN && (apData != nullptr || aiDataLen == 0);
    wDataLen = bFits ? static_cast<uint16_t>(aiDataLen) : 0;
    if (wDataLen > 0) std::memcpy(aData, apData, wDataLen);
    wSequence = awSequence;
    byKind = abyKind;
    iResendCount = aiResendCount;
    byNeedReply = abyNeedReply;
    i64UserId = ai64UserId;
    aPrefix[0] = uint8_t(awPrefix);
    aPrefix[1] = uint8_t(awPrefix >> 8);
    return bFits;
}

void OPackRecord::FillForReceive(const char* apSenderAddress, uint16_t awSenderPort)
{
    byKind = 0;
    byNeedReply = 0;
    i64UserId = 0;
    std::memset(szToken, 0, sizeof(szToken));
    // Clears only the first 16 bytes of szHost; the text always ends within them, so whatever lies
    // behind is not part of the host.
    CopyCut(szHost, RECEIVED_HOST_LEN, apSenderAddress);
    wPort = awSenderPort;
    iTimeOut = 0;
    iResendCount = 0;
}

uint16_t OPackRecord::GetMsgId() const
{
    return wDataLen >= 2 ? uint16_t(aData[0] | aData[1] << 8) : 0;
}

int32_t OPackRecord::Pack(const OBlowfish& arCipher, const OPackRecord& arRecord, uint8_t* apOut, uint16_t& awOutLen,
                          size_t aiCapacity, uint32_t aiTrailer)
{
    const size_t iDataLen = arRecord.wDataLen;
    const size_t iBodyLen = iDataLen + BODY_OVERHEAD;
    const size_t iDatagramLen = OBlowfish::GetEncryptedLength(iBodyLen) + DATAGRAM_OVERHEAD;
    // With a capacity of 1025 the most data that fits is 967 bytes: body 1014, enciphered 1016,
    // datagram 1022. With 968 the datagram would take 1030. Passing this check also keeps the
    // capacity subtraction below from wrapping.
    if (apOut == nullptr || iDataLen > MAX_DATA_LEN || iDatagramLen > aiCapacity) return -1;

    std::vector<uint8_t> body(iBodyLen, 0);
    uint8_t* p = body.data();
    p[0] = arRecord.byFlag;
    PutLE(p + 1, iDataLen, 2);
    std::memcpy(p + 3, arRecord.aData, iDataLen);
    p += 3 + iDataLen;
    PutLE(p, arRecord.wSequence, 2);
    p[2] = arRecord.byKind;
    p[3] = arRecord.byNeedReply;
    PutLE(p + 4, static_cast<uint64_t>(arRecord.i64UserId), 8);
    // A token shorter than 32 characters is followed by the zeros the body was created with.
    std::memcpy(p + 12, arRecord.szToken, strnlen(arRecord.szToken, TOKEN_LEN));

    uint16_t wCipherLen = 0;
    if (arCipher.Encrypt(body.data(), static_cast<uint16_t>(iBodyLen), apOut + 2, aiCapacity - DATAGRAM_OVERHEAD,
                         wCipherLen) != 1) {
        return -1;
    }
    apOut[0] = arRecord.aPrefix[0];
    apOut[1] = arRecord.aPrefix[1];
    PutLE(apOut + 2 + wCipherLen, aiTrailer, 4);
    awOutLen = static_cast<uint16_t>(wCipherLen + DATAGRAM_OVERHEAD);
    return 1;
}

int32_t OPackRecord::Unpack(const OBlowfish& arCipher, OPackRecord& arRecord, const uint8_t* apIn, size_t aiLen,
                            uint32_t& aiTrailer)
{
    // Every length is checked before a byte of the datagram is read.
    if (apIn == nullptr || aiLen > MAX_DATAGRAM_LEN || aiLen < MIN_DATAGRAM_LEN) return -1;
    // The smallest datagram, 62 bytes, leaves a span of 56, which can enclose at most 54 plain
    // bytes. That is the size of the buffer below, so Decrypt's own length check also protects it.
    const size_t iSpan = aiLen - DATAGRAM_OVERHEAD;
    if (iSpan % 8 != 0) return -1;

    std::vector<uint8_t> body(iSpan - 2);
    uint16_t wBodyLen = 0;
    if (arCipher.Decrypt(apIn + 2, static_cast<uint16_t>(iSpan), body.data(), body.size(), wBodyLen) != 1) return -1;
    // The fixed 47 bytes must be there before the data length at offset 1 is read.
    if (wBodyLen < BODY_OVERHEAD) return -1;
    const uint8_t* p = body.data();
    const size_t iDataLen = GetLE(p + 1, 2);
    // Body bytes beyond the declared fields are accepted and ignored. The record is written only
    // from here on, so a refused datagram leaves it unchanged.
    if (iDataLen > MAX_DATA_LEN || wBodyLen < iDataLen + BODY_OVERHEAD) return -1;

    arRecord.aPrefix[0] = apIn[0];
    arRecord.aPrefix[1] = apIn[1];
    aiTrailer = static_cast<uint32_t>(GetLE(apIn + aiLen - 4, 4));
    arRecord.byFlag = p[0];
    arRecord.wDataLen = static_cast<uint16_t>(iDataLen);
    std::memcpy(arRecord.aData, p + 3, iDataLen);
    p += 3 + iDataLen;
    arRecord.wSequence = static_cast<uint16_t>(GetLE(p, 2));
    arRecord.byKind = p[2];
    arRecord.byNeedReply = p[3];
    arRecord.i64UserId = static_cast<int64_t>(GetLE(p + 4, 8));
    std::memcpy(arRecord.szToken, p + 12, TOKEN_LEN);
    // The 32 token bytes may arrive without a zero among them, so the terminator is added here.
    arRecord.szToken[TOKEN_LEN] = '\0';
    return 1;
}
