// The room-entry flags: what the opener of a room screen (the tab bar's live
// button, a list, the room switch) tells the room screens about the room
// being opened. One instance, made on first use, never released. Main thread
// only: the openers set the flags there and the screens read them there.
#pragma once

class VMTempData {
public:
    static VMTempData& instance()
    {
        static VMTempData data;
        return data;
    }
    bool isMine = false;
    // A live-zovu room (the anchor's single stream) rather than a multi-mic room.
    bool iRoomType = false;
    bool isDraw = false;
};
