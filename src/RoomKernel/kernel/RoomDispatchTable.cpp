/*
 * Merges the entries of the record families into one array indexed by the 16-bit record id. The
 * first lookup builds it and later ones only read it, so finding a handler costs one index.
 */
#include "RoomKernel/kernel/RoomDispatch.h"

#include <array>

namespace {

using DispatchFamily = const STRU_ROOM_DISPATCH_ENTRY* (*)(size_t& aiCount);

// One line per record family. A family added later lists itself here.
constexpr DispatchFamily kFamilies[] = {
    GetBaseDispatchEntries,
    GetMediaDispatchEntries,
    GetValueAddedDispatchEntries,
    GetNoticeDispatchEntries,
};

using HandlerTable = std::array<RoomRecordHandler, 65536>;

HandlerTable BuildTable()
{
    HandlerTable table {};
    for (DispatchFamily family : kFamilies) {
        size_t iCount = 0;
        const STRU_ROOM_DISPATCH_ENTRY* pEntries = family(iCount);
        // If two families list the same id, the one later in kFamilies replaces the earlier
        // handler.
        for (size_t i = 0; i < iCount; ++i) table[pEntries[i].iId] = pEntries[i].pHandler;
    }
    return table;
}

} // namespace

RoomRecordHandler FindRoomRecordHandler(uint16_t aiId)
{
    static const HandlerTable kTable = BuildTable();
    // With 65536 slots no uint16_t value can fall outside the table, and an unlisted id gives the
    // null left by the table's zero initialization.
    return kTable[aiId];
}
