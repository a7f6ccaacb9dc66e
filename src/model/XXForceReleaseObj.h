// Ends the holds on an object that something other than its owner keeps, so
// that it ends once, when its owner lets it go, and does no work after: every
// delayed call and timer of the main loop aimed at it is dropped. Not a way to
// free an object: ownership stays with its owner's shared_ptr. Main thread.
#pragma once

class XXForceReleaseObj {
public:
    static void forceRelease(const void* object);
};
