// Stands in for the room-entry flags until the room overlay's own are built:
// the flags of the room being opened, set by the opener and read by the
// room screens. Main thread only.
#pragma once

class VMTempData {
public:
    static VMTempData& instance()
    {
        static VMTempData data;
        return data;
    }
    bool isMine = false;
    bool iRoomType = false;
    bool isDraw = false;
};
