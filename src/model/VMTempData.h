// The room-entry flags: what the opener of a room screen (the tab bar's live
// button, a list, the room switch) tells the room screens about the room
// being opened, and the song the anchor last started. One instance, made on
// first use, never released. The openers set the flags on the main thread;
// the three flags are atomic because the room kernel's thread writes them
// (the anchor's login) and the frame threads read them (whether to draw).
// musicObj is main-thread only. Leaving a room resets nothing.
#pragma once

#include "model/XXMusicObj.h"

#include <atomic>
#include <memory>

class VMTempData {
public:
    static VMTempData& instance()
    {
        static VMTempData data;
        return data;
    }
    // The user broadcasts his own live zovu (not a viewer).
    std::atomic<bool> isMine{false};
    // A live-zovu room (the anchor's single stream) rather than a multi-mic room.
    std::atomic<bool> iRoomType{false};
    // Mic video views may draw received frames.
    std::atomic<bool> isDraw{false};
    // The accompaniment last started from the song list.
    std::shared_ptr<XXMusicObj> musicObj;
};
