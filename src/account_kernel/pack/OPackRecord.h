// One account pack in memory: what the kernel fills for every send and for
// every received datagram, and the reliable-pack manager copies whole. Pack
// and Unpack turn it into the enciphered datagram and back; the socket adds
// the length prefix (PackPayload.h). A record belongs to one thread at a
// time; the cipher it is packed with is shared read-only.
//
// Plain body (N = data length, B = N + 47 bytes): flag u8, N as LE16, the N
// data bytes, sequence LE16, kind u8, need-reply u8, user id LE64, the 32
// token characters. Datagram: the two prefix bytes, the body enciphered
// (E = B + 2 rounded up to 8 bytes) and the LE32 trailer: E + 6 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

class OBlowfish;

class OPackRecord {
public:
    enum {
        KIND_REQUEST = 0,
        KIND_REPLY = 1,
        KIND_ACK = 2,
        MAX_DATA_LEN = 20000,
        MAX_DATAGRAM_LEN = 20000,
        HOST_LEN = 30,
        RECEIVED_HOST_LEN = 15,
        TOKEN_LEN = 32,
        BODY_OVERHEAD = 47,      // body bytes besides the data
        DATAGRAM_OVERHEAD = 6,   // prefix and trailer
        MIN_DATAGRAM_LEN = 62,   // an empty body enciphered: 2 + 56 + 4
        SEND_CAPACITY = 1025,    // the buffer every sent datagram is packed into
    };
    static constexpr uint32_t TRAILER = 101100;   // EC 8A 01 00

    uint8_t byKind = KIND_REQUEST;
    uint8_t byNeedReply = 0;
    int64_t i64UserId = 0;
    uint16_t wPort = 0;
    uint16_t wSequence = 0;
    char szHost[HOST_LEN + 1] = {};
    uint8_t aData[MAX_DATA_LEN] = {};
    uint16_t wDataLen = 0;
    uint8_t byFlag = 0;
    char szToken[TOKEN_LEN + 1] = {};
    uint8_t aPrefix[2] = {};
    int32_t iTimeOut = 0;
    int32_t iResendCount = 0;
    int32_t iLastSendTime = 0;

    // For sending: the host cut to 30 characters, the token to 32, the
    // data copied; false (and no data) when it exceeds MAX_DATA_LEN.
    bool FillForSend(const char* apHost, uint16_t awPort, const uint8_t* apData, size_t aiDataLen,
                     uint16_t awSequence, uint8_t abyKind, int32_t aiResendCount, uint8_t abyNeedReply,
                     int64_t ai64UserId, const char* apToken, uint16_t awPrefix);
    // For a received datagram: the sender's dotted address (15 characters at
    // most) and port; Unpack fills the rest.
    void FillForReceive(const char* apSenderAddress, uint16_t awSenderPort);

    // The data's record id (its first LE16), 0 when there is none.
    uint16_t GetMsgId() const;
    uint16_t GetPrefix() const { return uint16_t(aPrefix[0] | aPrefix[1] << 8); }

    // The enciphered datagram into apOut: 1 with its length in awOutLen; -1
    // when it would exceed aiCapacity or the cipher fails.
    static int32_t Pack(const OBlowfish& arCipher, const OPackRecord& arRecord, uint8_t* apOut, uint16_t& awOutLen,
                        size_t aiCapacity, uint32_t aiTrailer = TRAILER);

    // Reads an enciphered datagram of aiLen bytes: 1, or -1 when it is longer
    // than MAX_DATAGRAM_LEN or shorter than MIN_DATAGRAM_LEN, its enciphered
    // span is not a multiple of 8, the deciphering fails, or the body is
    // shorter than 47 + the data length it declares. The trailer is handed
    // out unexamined. The record's host and port are left as they were.
    static int32_t Unpack(const OBlowfish& arCipher, OPackRecord& arRecord, const uint8_t* apIn, size_t aiLen,
                          uint32_t& aiTrailer);
};
