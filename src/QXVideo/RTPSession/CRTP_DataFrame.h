// One of the engine's datagrams in memory: the RTP-shaped header followed by
// the payload. Unlike RFC 3550 every field is in the host's order (the media
// server reads them so) and the extension length counts bytes, not words.
// A plain value owned by whoever holds it; one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace cohost {

class CRTP_DataFrame {
public:
    static constexpr int HEADER_SIZE = 12;

    // Payload of a lost-packet request (PT 105): the channel id, the lost
    // sequence number and two zero bytes, host order.
    struct LostPackInfo {
        uint32_t uiChannelID;
        uint16_t usSequence;
        uint16_t usReserved;
    };
    static_assert(sizeof(LostPackInfo) == 8);

    // Zero-filled buffer of capacity + 12 bytes, version 2, payload size =
    // capacity.
    explicit CRTP_DataFrame(int aiPayloadCapacity = 1024);

    int GetVersion() const { return mBuffer[0] >> 6; }
    bool GetPadding() const { return mBuffer[0] & 0x20; }
    bool GetExtension() const { return mBuffer[0] & 0x10; }
    int GetCSRCCount() const { return mBuffer[0] & 0x0f; }
    bool GetMarker() const { return mBuffer[1] & 0x80; }
    int GetPayloadType() const { return mBuffer[1] & 0x7f; }
    uint16_t GetSequenceNumber() const;
    uint32_t GetTimestamp() const;
    uint32_t GetSSRC() const;

    void SetPayloadType(int aiType);
    void SetMarker(bool abOn);
    void SetExtension(bool abOn);
    void SetPadding(bool abOn);
    void SetSequenceNumber(uint16_t ausSequence);
    void SetTimestamp(uint32_t auTimestamp);
    void SetSSRC(uint32_t auSSRC);
    // The profile and a zero length after the CSRC list.
    void SetExtensionHeader(uint16_t ausProfile);
    void SetExtensionLength(uint16_t ausLength);
    int16_t GetExtensionProfile() const;
    uint16_t GetExtensionLength() const;

    // 12 + 4 x CC, plus 4 + the extension length when X is set.
    int GetHeaderSize() const;
    // The header size when it fits within aiLength bytes, else -1 (a
    // datagram whose CSRC list or extension runs past its end).
    int GetHeaderSizeWithin(int aiLength) const;

    uint8_t* GetHeaderPtr() { return mBuffer.data(); }
    const uint8_t* GetHeaderPtr() const { return mBuffer.data(); }
    uint8_t* GetPayloadPtr() { return mBuffer.data() + GetHeaderSize(); }
    const uint8_t* GetPayloadPtr() const { return mBuffer.data() + GetHeaderSize(); }
    int GetPayloadSize() const { return miPayloadSize; }
    // Grows the buffer (keeping its bytes) when header + n do not fit.
    void SetPayloadSize(int aiSize);
    int GetBufferSize() const { return static_cast<int>(mBuffer.size()); }
    // Header and payload: the bytes that go on the wire.
    int GetFrameSize() const { return GetHeaderSize() + miPayloadSize; }

    void CopyFrom(const CRTP_DataFrame& aOther);

private:
    int32_t miPayloadSize;
    std::vector<uint8_t> mBuffer;
};

} // namespace cohost
