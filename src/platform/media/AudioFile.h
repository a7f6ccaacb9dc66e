// An audio file opened for reading packets, the way the karaoke player reads
// its accompaniment: any format FFmpeg demuxes, the first audio stream. The
// open walks the file once to index its packets (linear PCM by byte range,
// compressed packets kept in memory), so reads by packet number are random
// access. Any one thread at a time; not for decoding (the audio queue does).
#pragma once

#include "platform/media/AudioFormat.h"

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class AudioFile {
public:
    // kAudioOK and the file, or the reason it cannot be read.
    static AudioStatus open(const std::string& path, std::unique_ptr<AudioFile>& out);
    ~AudioFile();

    const AudioStreamFormat& dataFormat() const { return m_format; }
    // The formats the file offers, the playable one first (one here).
    std::vector<AudioStreamFormat> formatList() const { return {m_format}; }
    uint32_t maximumPacketSize() const { return m_maxPacketSize; }
    // The decoder's configuration (FFmpeg's extradata); empty when the file has none.
    const std::vector<uint8_t>& magicCookie() const { return m_cookie; }
    const std::optional<AudioChannelLayout>& channelLayout() const { return m_layout; }
    // The container's duration, as ffprobe reports it; an error when unknown.
    AudioStatus estimatedDuration(double& seconds) const;
    int64_t packetCount() const;
    // The packet that holds the given time.
    int64_t packetForTime(double seconds) const;
    // Where decoding begins for the given time to come out to the sample: a
    // few packets before the one that holds it (what a decoder carries from
    // packet to packet, such as MP3's bit reservoir and the transform
    // overlap, is then in place), and the frames that decoding gives before
    // the time, to be dropped. PCM starts at the time itself.
    void decodeStartForTime(double seconds, int64_t& packet, int64_t& framesBefore) const;

    // Reads whole packets from `start` into out (capacity bytes): at most
    // ioNumPackets, fewer when out is full or the file ends (0 past the end).
    // Descriptions are written for variable formats when given.
    AudioStatus readPackets(int64_t start, uint32_t& ioNumPackets, uint8_t* out, uint32_t capacity,
                            uint32_t& outNumBytes, AudioPacketDescription* descriptions);

private:
    struct Packet {
        int64_t filePos = 0;   // PCM: where its bytes are in the file
        int64_t firstByte = 0; // PCM: its offset in the sample data; else in m_data
        uint32_t size = 0;
        uint32_t frames = 0;
        uint32_t skipStart = 0;
        uint32_t skipEnd = 0;
        int64_t firstFrame = 0;
    };
    AudioFile() = default;
    AudioStatus readPcm(int64_t start, uint32_t& ioNumPackets, uint8_t* out, uint32_t capacity,
                        uint32_t& outNumBytes);

    std::string m_path;
    AudioStreamFormat m_format;
    uint32_t m_maxPacketSize = 0;
    std::vector<uint8_t> m_cookie;
    std::optional<AudioChannelLayout> m_layout;
    double m_duration = -1;
    std::vector<Packet> m_packets;
    std::vector<uint8_t> m_data;      // compressed packets, and PCM that has no file position
    bool m_pcmInMemory = false;
    int64_t m_pcmBytes = 0;
    std::ifstream m_stream;
};

} // namespace platform
