// The room records of mics and speakers as the room-server peer writes and
// reads them with its own byte code: the client's apply for a mic (5340) and
// stop speaking (5347); the server's answer to an apply (5341), the mic queue
// (5348), the speakers of the mics (5415) and the mic list in its JSON form of
// short keys (5637), the one a multi-mic room sends.
// Free functions over plain values; safe from any thread.
#pragma once

#include "peers/PeerBytes.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace peers {

namespace rid {
inline constexpr uint16_t ApplyMic = 5340;
inline constexpr uint16_t ApplyMicResult = 5341;
inline constexpr uint16_t StopSpeak = 5347;
inline constexpr uint16_t MicQueue = 5348;
inline constexpr uint16_t SpeakerList = 5415;
inline constexpr uint16_t MicListShort = 5637;
} // namespace rid

// The user id of a 5340 or a 5347 (the only field); empty when the record
// is not a whole one of `id`.
std::optional<int64_t> decodeUserOnly(std::span<const uint8_t> record, uint16_t id);

// 5341: result 0 refused; otherwise its low byte is the place given (1 on a
// mic at once when one is free, else the place in the queue).
Bytes encodeApplyMicResult(int64_t userId, int16_t result);

// 5348: the queue, first in line first (at most 255).
Bytes encodeMicQueue(const std::vector<int64_t>& userIds);

struct SpeakerAudio {
    uint8_t codec = 4;
    int32_t sampleRate = 44100;
    uint16_t kbps = 64;
    uint8_t channels = 2;
    uint8_t bits = 16;
    uint32_t channelId = 0;
};
struct SpeakerVideo {
    uint8_t codec = 2;
    uint8_t frameRate = 15;
    uint16_t width = 432;
    uint16_t height = 768;
    uint16_t bitCount = 24;
    uint32_t channelId = 0;
};
struct Speaker {
    int64_t destinationId = 0;  // 0: for everyone
    uint8_t micIndex = 0;
    int64_t speakerId = 0;      // 0: the mic is free, and the item ends here
    std::optional<SpeakerAudio> audio = SpeakerAudio{};
    std::optional<SpeakerVideo> video = SpeakerVideo{};
};
// 5415: one item per mic (at most 255).
Bytes encodeSpeakerList(const std::vector<Speaker>& speakers);

struct MicEntry {
    int16_t type = 0;
    int16_t micIndex = 0;
    bool supportVideo = true;
    uint8_t audioCodec = 4;
    int32_t sampleRate = 44100;
    uint16_t audioKbps = 64;
    uint8_t audioBits = 16;
    uint8_t videoCodec = 2;
    uint32_t videoBandwidth = 512000;
    uint8_t fps = 15;
    uint8_t sizeType = 5;     // 5: 432 x 768; 6: 720 x 1280
    int16_t state = 0;
    int16_t minutes = 5;      // "u": the speaking time
    int16_t minutesHigh = 10; // "at": the speaking time of higher powers
    int64_t managerId = 0;
    int64_t delay = 0;        // seconds the speaker has already spoken
};
// 5637: the room's mics. In this form the audio's codec and channels share
// the key "c", so a client reads the codec as the channel count too.
Bytes encodeMicList(const std::vector<MicEntry>& mics, int32_t speakerRoom = 0, int32_t speaker = 0,
                    int32_t vipExp = 3);

} // namespace peers
