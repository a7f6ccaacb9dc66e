/*
 * Writes the control messages field by field through a storing cursor, turning its overflow
 * exception into -1.
 */
#include "ChatRoomVideoP2P/ControlMessages.h"

#include "ChatRoomVideoP2P/CMsgSerialize.h"

namespace cohost {

int32_t STRU_EXIT_RQ::Serialize(uint8_t* apBuffer, uint32_t auCapacity)
{
    CMsgSerialize oCursor(CMsgSerialize::STORE, apBuffer, auCapacity);
    try {
        // The chain's order is the wire order: 2 + 8 + 4 = 14 bytes.
        oCursor & wType & i64UserID & uExitValue;
    } catch (const CMsgSerialize::Overflow&) {
        return -1;
    }
    return int32_t(oCursor.GetLength());
}

int32_t STRU_CHANGE_RECV_STATE::Serialize(uint8_t* apBuffer, uint32_t auCapacity)
{
    CMsgSerialize oCursor(CMsgSerialize::STORE, apBuffer, auCapacity);
    try {
        // Five 32-bit fields follow type and user: 2 + 8 + 20 = 30 bytes.
        oCursor & wType & i64UserID & uMicIndex & uChannel & uMediaType & uState & uSequence;
    } catch (const CMsgSerialize::Overflow&) {
        return -1;
    }
    return int32_t(oCursor.GetLength());
}

} // namespace cohost
