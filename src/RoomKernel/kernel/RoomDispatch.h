// The table that maps each received room record id to its handler: the
// handler decodes the record and calls its one sink operation (or runs a
// kernel step). Handlers run on the network thread inside the host's run of
// the kernel's tasks. Each record family contributes its own entries (see
// RoomDispatchTable.cpp); an id without an entry is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "RoomKernel/records/RoomRecord.h"

class CRoomKernel;

// apData holds the whole inner record, its id first; aiLen is at least 2.
using RoomRecordHandler = void (*)(CRoomKernel& arKernel, const uint8_t* apData, int32_t aiLen);

struct STRU_ROOM_DISPATCH_ENTRY {
    uint16_t iId;
    RoomRecordHandler pHandler;
};

// The room and user records, the login steps and the key agreement.
const STRU_ROOM_DISPATCH_ENTRY* GetBaseDispatchEntries(size_t& aiCount);
// The mic and media records, the JSON mic lists included.
const STRU_ROOM_DISPATCH_ENTRY* GetMediaDispatchEntries(size_t& aiCount);
// The gift, balance, award, fireworks, loudspeaker, like, income and level records.
const STRU_ROOM_DISPATCH_ENTRY* GetValueAddedDispatchEntries(size_t& aiCount);
// The newer notices of the base sink: JSON records and the extensible user lists.
const STRU_ROOM_DISPATCH_ENTRY* GetNoticeDispatchEntries(size_t& aiCount);

// The handler of an id, or null.
RoomRecordHandler FindRoomRecordHandler(uint16_t aiId);

// Handlers decode into the heap: several records are a few kilobytes each.
// Each gives null when the record does not read.
template <class R>
std::unique_ptr<R> Decode(const uint8_t* apData, int32_t aiLen)
{
    // UnpackRoomRecord clears the record first: clearing it here too would
    // double what a large record costs.
    auto pRecord = std::make_unique_for_overwrite<R>();
    if (UnpackRoomRecord(*pRecord, apData, aiLen) != 1) return nullptr;
    return pRecord;
}

// The extensible form reads itself.
template <class R>
std::unique_ptr<R> DecodeTagged(const uint8_t* apData, int32_t aiLen)
{
    auto pRecord = std::make_unique<R>();
    if (!pRecord->Unpack(apData, uint32_t(aiLen))) return nullptr;
    return pRecord;
}

// So does the JSON form.
template <class R>
std::unique_ptr<R> DecodeJson(const uint8_t* apData, int32_t aiLen)
{
    auto pRecord = std::make_unique<R>();
    if (pRecord->Unpack(apData, aiLen) != 1) return nullptr;
    return pRecord;
}
