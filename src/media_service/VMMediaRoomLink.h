// What the mic media service needs of the room client, which sits above it:
// the room service implements this interface and hands it over with
// VMMediaWebclientManger::setRoomLink. Called on the thread of the service
// operation that needs it (main or kernel thread); empty defaults stand for
// "no room client".
#pragma once

#include <cstdint>
#include <memory>

class VMAVSInfoItem;

class VMMediaRoomLink {
public:
    virtual ~VMMediaRoomLink() = default;
    // Sends the speaker's formats and channel ids of mic micIndex to the room
    // server; 1 when sent.
    virtual int32_t sendSpeakerInfoWithIndex(int32_t micIndex) { return 0; }
    // A media server's round-trip time changed.
    virtual void OnCalcTRR(const std::shared_ptr<VMAVSInfoItem>& avsInfoItem) {}
    // The media server refused the user; the room screen closes.
    virtual void avsAuthFailed() {}
};
