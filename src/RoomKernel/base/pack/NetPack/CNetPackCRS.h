// The room-server frame: 01 02 03 | LE16 N | 01 | LE16 sequence | N bytes of
// Blowfish body | 04 05 06 | LE16 N. Pack runs on any thread (requests on the
// caller's, heartbeat and key agreement on the network thread); only the
// sequence counter is shared, under its lock. Unpack runs on the network thread.
#pragma once

#include <cstdint>

#include "RoomKernel/base/ThreadGroup/CRecursiveMutex.h"
#include "RoomKernel/base/pack/NetPack/CBlowfish.h"
#include "RoomKernel/base/pack/NetPack/CNetPack.h"

class CNetPackCRS : public CNetPack {
public:
    enum { FRAME_OVERHEAD = 13 };

    CNetPackCRS() = default;

    // -1: record longer than the largest body allows or than aiOutLen; -3:
    // the cipher refused; -2: aiOutLen smaller than the frame.
    int32_t Pack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen) override;

    // -3 start marker; -4 N above the body capacity or the largest body; -7
    // body does not decipher; -5 end marker; -6 trailing length differs.
    int32_t Unpack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen,
                   int32_t& aiFrameLen) override;

private:
    CRecursiveMutex m_oSequenceMutex;
    uint16_t m_iSequence = 0;  // runs on across connections, wraps after 65535
    CBlowfish m_oBlowfish;
};
