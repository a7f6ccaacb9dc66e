// The two room records the kernel itself builds or reads: the heartbeat it
// sends every 20 s while a room is current, and the wrapper that every
// received frame body is. Plain structures, one per use, on the network thread.
#pragma once

#include <cstdint>

#include "RoomKernel/base/pack/CByteStream.h"
#include "RoomKernel/records/RoomRecordId.h"

struct STRU_CL_CRS_HEARTBEAT_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_HEARTBEAT;

    int64_t i64UserId;
    int32_t iRoomId;

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(i64UserId);
        aStream.Serialize(iRoomId);
    }
};

struct STRU_CRS_CL_WRAPPER_ID {
    static constexpr uint16_t RECORD_ID = RECORD_ID_WRAPPER;
    enum { MAX_INNER_LEN = 10240 };

    int32_t iReserved;             // not used by the kernel
    uint16_t wInnerLength;
    uint8_t szInner[MAX_INNER_LEN];  // one room record, starting with its id

    void Serialize(CByteStream& aStream)
    {
        aStream.Serialize(iReserved);
        aStream.Serialize(wInnerLength);
        // An inner record that is too long or runs past the body drops the body.
        if (aStream.Bytes(szInner, wInnerLength, MAX_INNER_LEN) != 1) aStream.SetBroken();
    }
};
