// The paid and social requests of the room protocol (interface id 300):
// gifts, gift lists, the room-wide loudspeaker and likes. Called on the
// host's threads; each request packs one record and queues it on the room
// socket.
#pragma once

#include <cstdint>

class IValueAddedKernel {
public:
    enum { INTERFACE_ID = 300 };

    // The gift name is cut to 255 bytes. Answers what sending answered, or
    // the packed length when nothing was sent.
    virtual int32_t SendGift(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount) = 0;
    // The note may be null (sent empty).
    virtual void SendGiftList(int64_t ai64ToUserId, int32_t aiGiftId, const char* apGiftName, int32_t aiCount,
                              uint8_t abyFlag, const char* apNote) = 0;
    // Content and control are each cut to 1024 bytes; a message too long for
    // one frame is not sent.
    virtual int32_t SendLoudSpeaker(uint8_t abyType, const char* apContent, const char* apControl) = 0;
    virtual int32_t SendLike() = 0;

protected:
    ~IValueAddedKernel() = default;
};
