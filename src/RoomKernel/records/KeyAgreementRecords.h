// The records of the session-key agreement: the client's two stages (5507),
// the server's value (5508) and the AES envelope (5509). Built and read on
// the network thread.
#pragma once

#include <cstdint>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/records/RoomRecordId.h"

// 5507, stage 1 carries the modulus p, stage 2 the client's value A.
struct STRU_CL_CRS_KEY_EXCHANGE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_KEY_AGREEMENT_CLIENT;
    enum { MAX_VALUE = 64 };
    int32_t iStage;
    int64_t i64UserId;
    int32_t iWordCount;
    int32_t iLength;
    uint8_t aValue[MAX_VALUE];

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(iStage);
        aStream.Serialize(i64UserId);
        aStream.Serialize(iWordCount);
        aStream.Serialize(iLength);
        aStream.Bytes(aValue, uint32_t(iLength), MAX_VALUE);
    }
};

// 5508, the server's value B.
struct STRU_CRS_CL_SERVER_KEY_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_KEY_AGREEMENT_SERVER;
    enum { MAX_VALUE = 64 };
    int32_t iStage;  // only 1 is answered
    int64_t i64Ignored;
    uint8_t byIgnored;
    int32_t iWordCount;
    int32_t iLength;
    uint8_t aValue[MAX_VALUE];

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(iStage);
        aStream.Serialize(i64Ignored);
        aStream.Serialize(byIgnored);
        aStream.Serialize(iWordCount);
        aStream.Serialize(iLength);
        if (iLength < 0 || iLength > MAX_VALUE) {
            if (!aStream.IsWrite()) aStream.SetBroken();
            return;
        }
        aStream.Bytes(aValue, uint32_t(iLength), MAX_VALUE);
    }
};

// 5509, one inner record enciphered with AES-128 ECB under the session key.
struct STRU_CRS_CL_ENVELOPE_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_ENCIPHERED_ENVELOPE;
    enum { MAX_DATA = 6144 };
    int32_t iLength;
    uint8_t aData[MAX_DATA];

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(iLength);
        if (iLength < 0 || iLength > MAX_DATA) {
            if (!aStream.IsWrite()) aStream.SetBroken();
            return;
        }
        aStream.Bytes(aData, uint32_t(iLength), MAX_DATA);
    }
};
