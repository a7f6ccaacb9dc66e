// The relay tunnel's framing: records enciphered with the room kernel's body
// cipher between the room-server frame markers, and the stream buffer that
// cuts frames out of what a tunnel socket receives. One per tunnel socket;
// the receiving thread appends and takes, any thread may pack (the sequence
// counter and the buffer are guarded by the tunnel's mutex).
//
// Frame: 01 02 03 | N (LE16) | 01 | sequence (LE16) | N body bytes | 04 05 06 | N
#pragma once

#include "RoomKernel/base/pack/NetPack/CBlowfish.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace cohost {

class CTunnelBuffer {
public:
    enum {
        BUFFER_SIZE = 65535,   // bytes the stream buffer holds
        FRAME_OVERHEAD = 13,   // head, length, flag, sequence, tail, length
        WORK_LIMIT = 65536,    // a record whose working buffer reaches this is refused
    };

    // Keyed with the engine's tunnel key; the sequence counter starts at a
    // random value.
    CTunnelBuffer();

    // Appends one frame of the record to aFrame: 1; -1 when the record is too
    // long; -2 when it cannot be enciphered.
    int PackRecord(const void* apRecord, int aiLen, std::vector<uint8_t>& aFrame);

    // Appends received bytes: 1; -1 when they would overflow the buffer, which
    // is then emptied (the bytes are lost, the stream starts afresh).
    int Append(const void* apData, int aiLen);

    // Cuts the first complete frame (up to aiCapacity bytes) out of the
    // buffer, dropping every byte before it: 1; 0 when no frame is complete
    // yet; -1 when nothing that could start a frame is buffered.
    int TakeFrame(uint8_t* apFrame, int aiCapacity, int& aiFrameLen);

    // Takes one frame and deciphers its record into apRecord (aiCapacity
    // bytes): 1 with the record length and the frame's sequence; -1 no frame;
    // -2 shorter than a frame; -3 bad head; -5 bad tail; -6 trailing length
    // differs; -7 the body does not decipher or does not fit.
    int Unpack(uint8_t* apRecord, int aiCapacity, int& aiRecordLen, uint16_t& ausSequence);

    int GetFillLength();
    void Reset();

private:
    std::recursive_mutex mMutex;
    std::vector<uint8_t> mBuffer;
    std::vector<uint8_t> mFrame;   // Unpack's copy of one frame: the reading thread's only
    uint32_t muSequence;
    CBlowfish mCipher;
};

} // namespace cohost
