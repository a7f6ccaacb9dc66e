// The socket's framing of an account datagram: its length D as LE16, then
// the D bytes. A received payload passes through STRU_OPACK_PAYLOAD, room for
// the largest datagram the kernel accepts. Plain functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct STRU_OPACK_PAYLOAD {
    enum { MAX_DATAGRAM_LEN = 2050 };
    uint16_t wLen = 0;
    uint8_t aData[MAX_DATAGRAM_LEN] = {};
};

// Frames awLen datagram bytes into apOut: 1 with D + 2 in aiOutLen; -1 when
// that exceeds aiCapacity.
int32_t WritePackPayload(const uint8_t* apDatagram, uint16_t awLen, uint8_t* apOut, size_t aiCapacity,
                         size_t& aiOutLen);

// Takes the datagram out of aiLen received bytes: 1, or -1 when there is no
// length field, or D exceeds the bytes after it or MAX_DATAGRAM_LEN.
int32_t ReadPackPayload(const uint8_t* apPayload, size_t aiLen, STRU_OPACK_PAYLOAD& arOut);
