// The message-push records: big-endian, unlike the room records, on an
// 8-byte base (type, reserved zero, time). Each record walks its fields with
// one routine for both directions. Built and read on the network thread (the
// login on the connect callback, the answers inside the kernel's tasks).
#pragma once

#include <cstdint>
#include <memory>

#include "RoomKernel/base/pack/CByteStream.h"

enum : uint16_t {
    MPS_PKG_LOGIN_RQ = 0x0001,
    MPS_PKG_PUSH_MSG = 0x0002,
    MPS_PKG_LOGIN_ACK = 0x8001,
};

struct STRU_CL_TCP_MPS_PKG_BASE {
    explicit STRU_CL_TCP_MPS_PKG_BASE(uint16_t awType);
    virtual ~STRU_CL_TCP_MPS_PKG_BASE() = default;

    // Walks the fields in the stream's direction: 1, or -1 when one of them
    // does not fit.
    virtual int32_t Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode);

    // Into a buffer of aiCapacity bytes: the record's length, or -1.
    int32_t Pack(uint8_t* apBuffer, int32_t aiCapacity);
    // From a payload: 1, or -1 when the payload is not a whole record.
    int32_t Unpack(const uint8_t* apData, int32_t aiLen);

    uint16_t wType;
    uint16_t wReserved = 0;
    uint32_t dwTime;  // seconds since 1970 when the record was built

protected:
    // A big-endian integer field: swapped before writing, after reading.
    template <class T>
    static int32_t BigEndian(CByteStream& aStream, T& aValue);
};

// Type 0x0001, 38 bytes: the client's login on every connection.
struct STRU_CL_TCP_MPS_PKG_LOGIN_RQ : STRU_CL_TCP_MPS_PKG_BASE {
    enum { SIZE = 38, VALUE = 8194 };
    STRU_CL_TCP_MPS_PKG_LOGIN_RQ();
    int32_t Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode) override;

    int64_t i64UserId = 0;
    uint16_t wConnectType = 0;
    uint32_t dwValue = VALUE;
    uint8_t abyBlock[16] = { 1, 1 };
};

// Type 0x8001: the server's answer to the login.
struct STRU_CL_TCP_MPS_PKG_LOGIN_ACK : STRU_CL_TCP_MPS_PKG_BASE {
    STRU_CL_TCP_MPS_PKG_LOGIN_ACK();
    int32_t Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode) override;

    uint16_t wResult = 0;
    uint8_t byUnused = 0;
    uint16_t wTextLen = 0;
    std::unique_ptr<char[]> pText;  // wTextLen bytes and a terminating zero
};

// Type 0x0002: a pushed message.
struct STRU_CL_TCP_MPS_PKG_PUSH_MSG : STRU_CL_TCP_MPS_PKG_BASE {
    enum TextType : uint8_t { TEXT_UTF8 = 0, TEXT_GB18030 = 1, TEXT_GBK = 2 };
    STRU_CL_TCP_MPS_PKG_PUSH_MSG();
    int32_t Serialize(CByteStream& aStream, int32_t aiLen, int32_t aiMode) override;

    uint8_t byTextType = 0;
    uint16_t wTextLen = 0;
    std::unique_ptr<char[]> pText;
};
