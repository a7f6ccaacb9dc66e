// One mic slot of a room: index, video support, the audio/video open bits, the
// length of a speaking turn, the speaker and the formats and channel ids of its
// streams. The room service updates mics on the kernel thread under the room's
// mic-list lock while the screens read them on the main thread: the speaker,
// which the room service replaces as users come and go on the mic, is read and
// replaced only through its accessors, under the item's own lock; the other
// fields are set before the item is listed.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class VMUserItem;

class VMMicInfoItem {
public:
    VMMicInfoItem();
    // initWithMicIndex:...: a mic announced by the room server, with a placeholder
    // speaker (id 0, the mic's index, the "nobody on this mic" name).
    VMMicInfoItem(int32_t micIndex, bool supportVideo, int32_t micState, int32_t micTimeLen,
        int32_t micTimeLenM, int64_t managerUserID, int64_t deltaSpeakTime);

    void initBase();

    bool getMicStateOpenState() const { return (micState & 2) != 0; }
    bool getVideoStateOpenState() const { return (micState & 4) != 0; }
    void switchMicOpenState(bool open);
    void switchVideoOpenState(bool open);

    // The capture size of videoSizeType: 6 is 720 x 1280, 7 is 480 x 720, any
    // other code 432 x 768.
    int32_t getMicCifigWidth() const;
    int32_t getMicCifigHeight() const;

    uint8_t videoSizeType() const { return m_videoSizeType; }
    void setVideoSizeType(uint8_t type);

    std::string description() const;

    // The user speaking on the mic, or a placeholder user (id 0); callers keep
    // the pointer they were given rather than asking twice.
    std::shared_ptr<VMUserItem> speakerUserItem() const;
    void setSpeakerUserItem(std::shared_ptr<VMUserItem> speaker);

    int32_t micIndex = 1;
    bool supportVideo = false;
    int32_t micState = 0;          // bit 1 audio open, bit 2 video open
    int32_t micTimeLen = 0;        // minutes of a speaking turn
    int64_t managerUserID = 0;
    int64_t deltaSpeakTime = 0;    // seconds of the turn the server already counted
    int32_t videoWidth = 176;
    int32_t videoHeight = 144;
    int32_t videoFormat = 16;
    uint8_t videoCodecType = 28;
    uint32_t videoBandWidth = 20;
    uint8_t videoFramePerSecond = 8;
    uint32_t videoChannelID = 0;
    uint8_t audioCodecType = 2;
    int32_t audioSamplesPerSec = 44100;
    uint16_t audioBitsPerSec = 20;
    uint8_t audioChannels = 2;
    uint8_t audioBitsPerSample = 16;
    uint32_t audioChannelID = 0;
    bool localAudioOpenState = true;
    bool localVideoOpenState = true;
    int32_t micTimeLenM = 0;       // turn length for speakers with power above 29
    int32_t screenType = 0;

private:
    uint8_t m_videoSizeType = 2;
    mutable std::mutex m_speakerLock;
    std::shared_ptr<VMUserItem> m_speakerUserItem;
};
