// Whole room records (id first) packed to and read from byte vectors, and the
// row of a decode table, for the record family tests. Test thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "RecordHex.h"
#include "RoomKernel/records/RoomRecord.h"

namespace recordhex {

template <class R>
Bytes Pack(R& record)
{
    Bytes out(ROOM_RECORD_BUFFER_LEN);
    out.resize(size_t(PackRoomRecord(record, out.data(), int32_t(out.size()))));
    return out;
}

template <class R>
int32_t Unpack(R& record, const Bytes& bytes)
{
    return UnpackRoomRecord(record, bytes.data(), int32_t(bytes.size()));
}

// One received form: its bytes and what reading them must give.
struct DecodeCase {
    const char* name;
    Bytes bytes;
    std::function<void(const Bytes&)> check;
};

} // namespace recordhex
