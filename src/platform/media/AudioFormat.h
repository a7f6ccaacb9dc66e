// The vocabulary of the audio file and audio queue layer: a stream format,
// a packet description, a channel layout and status codes. Status codes are
// four-character codes (or small negative numbers) so that messages can show
// them as the phone platform's audio code did.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

using AudioStatus = int32_t;

constexpr AudioStatus fourCharCode(const char (&c)[5])
{
    return AudioStatus((uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                       (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3])));
}

constexpr AudioStatus kAudioOK = 0;
constexpr AudioStatus kAudioUnspecifiedError = fourCharCode("wht?");
constexpr AudioStatus kAudioFileUnsupportedFileType = fourCharCode("typ?");
constexpr AudioStatus kAudioUnsupportedDataFormat = fourCharCode("fmt?");
constexpr AudioStatus kAudioFileNotOpen = -38;
constexpr AudioStatus kAudioParameterError = -50;
constexpr AudioStatus kAudioQueueInvalidBuffer = -66687;
constexpr AudioStatus kAudioQueueBufferEmpty = -66686;
constexpr AudioStatus kAudioQueueBufferEnqueuedTwice = -66666;
constexpr AudioStatus kAudioQueueInvalidRunState = -66671;
constexpr AudioStatus kAudioQueueCodecNotFound = -66673;
constexpr AudioStatus kAudioQueueInvalidCodecAccess = -66674;
constexpr AudioStatus kAudioQueueNotOffline = -66626;

constexpr uint32_t kAudioFormatLinearPCM = uint32_t(fourCharCode("lpcm"));
constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;
constexpr uint32_t kAudioFormatFlagIsNonInterleaved = 1u << 5;

// A stream's format. Linear PCM has one frame per packet; compressed formats
// are described as variable (bytes per packet 0) with their usual frames per
// packet (MP3 1152, AAC 1024), each packet's size and frame count being in
// its description.
struct AudioStreamFormat {
    double sampleRate = 0;
    uint32_t formatID = 0;  // 'lpcm', '.mp3', 'aac ', ... or the codec's name cut to four letters
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    int32_t codecId = 0;  // FFmpeg's decoder for the data

    bool hasVariablePackets() const { return bytesPerPacket == 0 || framesPerPacket == 0; }
    // 16-bit signed interleaved linear PCM at the rate and channel count.
    static AudioStreamFormat pcm16(double sampleRate, uint32_t channels);
    bool operator==(const AudioStreamFormat&) const = default;
};

struct AudioPacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
    // Frames the decoder drops at the start and end of this packet (encoder
    // delay and padding, as the container declares them).
    uint32_t skipStart = 0;
    uint32_t skipEnd = 0;
};

// Channel order as FFmpeg's native mask; 0 when the file names none.
struct AudioChannelLayout {
    uint32_t channels = 0;
    uint64_t mask = 0;
    bool operator==(const AudioChannelLayout&) const = default;
};

// "%2d ch, %6.0f Hz, 'xxxx' (0x%08X) " and the format's detail.
std::string describeAudioFormat(const AudioStreamFormat& format);

} // namespace platform
