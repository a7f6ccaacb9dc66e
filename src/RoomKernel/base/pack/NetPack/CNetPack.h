// A frame format of the kernel's TCP sockets: Pack wraps one record into a
// frame, Unpack cuts one frame from received bytes. A socket holds one packer
// it does not own; Pack may run on several threads at once, Unpack runs on
// the network thread.
#pragma once

#include <cstdint>

enum { DEF_MAX_BUFFER_LEN = 2560 };

class CNetPack {
public:
    virtual ~CNetPack() = default;

    virtual int32_t IsValid() { return 1; }

    // Writes the frame of the record into apOut, whose size aiOutLen gives; on
    // success answers the frame length and stores it in aiOutLen, on an error a
    // negative code, leaving apOut and aiOutLen as they were.
    virtual int32_t Pack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen) = 0;

    // Looks for one frame at the start of apData. 1: the record is in apOut
    // (whose size aiOutLen gives on entry), its length in aiOutLen and the
    // frame's length in aiFrameLen. 0: not yet a whole frame. Negative: the
    // bytes are not a frame of this format.
    virtual int32_t Unpack(const uint8_t* apData, int32_t aiLen, uint8_t* apOut, int32_t& aiOutLen,
                           int32_t& aiFrameLen) = 0;

    int32_t GetMinFrameLen() const { return m_iMinFrameLen; }
    int32_t GetMaxBufferLen() const { return m_iMaxBufferLen; }

protected:
    const int32_t m_iMinFrameLen = 13;
    const int32_t m_iMaxBufferLen = DEF_MAX_BUFFER_LEN;
};
