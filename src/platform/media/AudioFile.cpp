/*
 * Turns an audio file into an index of packets with FFmpeg, then answers time lookups and reads
 * from that index. Opening fills the format, the decoder data, the duration and the index in one
 * pass, and the caller gets the object only once all of it has worked. After that the two kinds of
 * data part ways: linear PCM is counted, sought and read by frame, with the index used just to
 * find its bytes, while compressed data goes by the demuxer's own packets. A time lookup gives the
 * packet number that a read then starts from.
 */
#include "platform/media/AudioFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform {

namespace {

// Built byte by byte, so the result depends neither on the machine's byte order nor on the
// pointer's alignment.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t formatIdFor(AVCodecID id, bool pcm)
{
    if (pcm)
        return kAudioFormatLinearPCM;
    switch (id) {
    case AV_CODEC_ID_MP3: return uint32_t(fourCharCode(".mp3"));
    case AV_CODEC_ID_AAC: return uint32_t(fourCharCode("aac "));
    case AV_CODEC_ID_ALAC: return uint32_t(fourCharCode("alac"));
    case AV_CODEC_ID_FLAC: return uint32_t(fourCharCode("flac"));
    case AV_CODEC_ID_OPUS: return uint32_t(fourCharCode("opus"));
    default: break;
    }
    // Codecs without a case above get the first four letters of FFmpeg's name for them, and a
    // shorter name keeps its trailing spaces: "vorbis" gives "vorb", "ac3" gives "ac3 ".
    char name[5] = "    ";
    const char* codec = avcodec_get_name(id);
    for (int i = 0; i < 4 && codec[i]; ++i)
        name[i] = codec[i];
    return uint32_t(fourCharCode(name));
}

// Reads the sample type out of FFmpeg's codec name: "pcm_s16be" gives signed, big-endian and
// packed, while "pcm_u8" matches none of the tests and stays packed only.
uint32_t pcmFlags(AVCodecID id)
{
    const char* name = avcodec_get_name(id);
    uint32_t flags = kAudioFormatFlagIsPacked;
    if (std::strstr(name, "pcm_f"))
        flags |= kAudioFormatFlagIsFloat;
    else if (std::strstr(name, "pcm_s"))
        flags |= kAudioFormatFlagIsSignedInteger;
    if (std::strstr(name, "be"))
        flags |= kAudioFormatFlagIsBigEndian;
    return flags;
}

// Planar variants are refused because the frame arithmetic here needs interleaved channels, and a
// codec without a fixed sample size because a frame's byte length could not be worked out.
bool isPcm(AVCodecID id)
{
    const char* name = avcodec_get_name(id);
    return std::strncmp(name, "pcm_", 4) == 0 && av_get_bits_per_sample(id) > 0 && !std::strstr(name, "planar");
}

struct FormatCloser {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};

} // namespace

AudioStreamFormat AudioStreamFormat::pcm16(double sampleRate, uint32_t channels)
{
    AudioStreamFormat f;
    f.sampleRate = sampleRate;
    f.formatID = kAudioFormatLinearPCM;
    f.formatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
    f.bytesPerPacket = f.bytesPerFrame = 2 * channels;
    f.framesPerPacket = 1;
    f.channelsPerFrame = channels;
    f.bitsPerChannel = 16;
    f.codecId = AV_CODEC_ID_PCM_S16LE;
    return f;
}

std::string describeAudioFormat(const AudioStreamFormat& f)
{
    char id[5];
    // The highest byte comes first, and anything unprintable shows as a dot, so an odd format id
    // cannot garble the text.
    for (int i = 0; i < 4; ++i) {
        const char c = char(f.formatID >> (24 - 8 * i));
        id[i] = (c >= 32 && c < 127) ? c : '.';
    }
    id[4] = 0;
    char text[256];
    int n = std::snprintf(text, sizeof text, "%2d ch, %6.0f Hz, '%-4.4s' (0x%08X) ", int(f.channelsPerFrame),
                          f.sampleRate, id, f.formatFlags);
    if (f.formatID == kAudioFormatLinearPCM)
        std::snprintf(text + n, sizeof text - size_t(n), "%u-bit %s%s, %u bytes/frame", f.bitsPerChannel,
                      (f.formatFlags & kAudioFormatFlagIsBigEndian) ? "big-endian " : "little-endian ",
                      (f.formatFlags & kAudioFormatFlagIsFloat) ? "float" : "integer", f.bytesPerFrame);
    else
        std::snprintf(text + n, sizeof text - size_t(n), "%u bytes/packet, %u frames/packet", f.bytesPerPacket,
                      f.framesPerPacket);
    return text;
}

AudioFile::~AudioFile() = default;

// On failure `out` stays empty: it is reset first and set only at the very end, and what was
// opened until then is released by its owners.
AudioStatus AudioFile::open(const std::string& path, std::unique_ptr<AudioFile>& out)
{
    out.reset();
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0)
        return kAudioFileUnsupportedFileType;
    // Takes ownership only after a successful open; when avformat_open_input fails it has already
    // freed the context itself.
    std::unique_ptr<AVFormatContext, FormatCloser> input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return kAudioFileUnsupportedFileType;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (index < 0)
        return kAudioUnsupportedDataFormat;
    AVStream* stream = input->streams[index];
    const AVCodecParameters* par = stream->codecpar;
    if (par->sample_rate <= 0 || par->ch_layout.nb_channels <= 0 || !avcodec_find_decoder(par->codec_id))
        return kAudioUnsupportedDataFormat;

    std::unique_ptr<AudioFile> file(new AudioFile());
    file->m_path = path;
    AudioStreamFormat& f = file->m_format;
    const bool pcm = isPcm(par->codec_id);
    f.sampleRate = par->sample_rate;
    f.channelsPerFrame = uint32_t(par->ch_layout.nb_channels);
    f.codecId = par->codec_id;
    f.formatID = formatIdFor(par->codec_id, pcm);
    if (pcm) {
        f.bitsPerChannel = uint32_t(av_get_bits_per_sample(par->codec_id));
        // For 16-bit stereo this is 16 / 8 * 2 = 4 bytes.
        f.bytesPerFrame = f.bitsPerChannel / 8 * f.channelsPerFrame;
        f.bytesPerPacket = f.bytesPerFrame;
        f.framesPerPacket = 1;
        f.formatFlags = pcmFlags(par->codec_id);
        // packetCount and readPcm divide by this value, so a zero must not get past here.
        if (f.bytesPerFrame == 0)
            return kAudioUnsupportedDataFormat;
    }
    if (par->extradata && par->extradata_size > 0)
        file->m_cookie.assign(par->extradata, par->extradata + par->extradata_size);
    if (par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE && par->ch_layout.u.mask)
        file->m_layout = AudioChannelLayout{f.channelsPerFrame, par->ch_layout.u.mask};
    // The container's duration is in AV_TIME_BASE units, the stream's in its own time base. With
    // neither known, m_duration keeps its -1, which estimatedDuration reports as an error.
    if (input->duration > 0)
        file->m_duration = double(input->duration) / AV_TIME_BASE;
    else if (stream->duration > 0)
        file->m_duration = double(stream->duration) * av_q2d(stream->time_base);

    AVPacket* packet = av_packet_alloc();
    int64_t frames = 0;
    while (av_read_frame(input.get(), packet) >= 0) {
        if (packet->stream_index == index && packet->size > 0) {
            Packet p;
            p.size = uint32_t(packet->size);
            p.filePos = packet->pos;
            if (pcm) {
                p.firstByte = file->m_pcmBytes;
                file->m_pcmBytes += packet->size;
                // One packet without a file position settles it for the whole file. Since that may
                // be the last one, the bytes of every PCM packet are collected here and given up
                // after the loop if they were not needed.
                if (packet->pos < 0 || file->m_pcmInMemory) {
                    file->m_pcmInMemory = true;
                }
                file->m_data.insert(file->m_data.end(), packet->data, packet->data + packet->size);
            } else {
                p.firstByte = int64_t(file->m_data.size());
                file->m_data.insert(file->m_data.end(), packet->data, packet->data + packet->size);
                // The duration is converted from the stream's time base to sample frames: 368640
                // units of 1/14112000 s at 44100 Hz are 1152 frames. Without a duration the
                // codec's frame size stands in, or 0 when that is unknown too.
                p.frames = packet->duration > 0
                               ? uint32_t(av_rescale_q(packet->duration, stream->time_base, AVRational{1, par->sample_rate}))
                               : uint32_t(std::max(par->frame_size, 0));
                size_t sideSize = 0;
                // The side data starts with two little-endian 32-bit counts, the samples to drop
                // at the packet's start and at its end, hence the minimum of 8 bytes.
                if (const uint8_t* side = av_packet_get_side_data(packet, AV_PKT_DATA_SKIP_SAMPLES, &sideSize);
                    side && sideSize >= 8) {
                    p.skipStart = le32(side);
                    p.skipEnd = le32(side + 4);
                }
                // Counts frames as the packets hold them, priming included, so a lookup by time
                // has to add the first packet's skipStart.
                p.firstFrame = frames;
                frames += p.frames;
                file->m_maxPacketSize = std::max(file->m_maxPacketSize, p.size);
            }
            file->m_packets.push_back(p);
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    if (!pcm) {
        // Frames per packet give the player's buffers a length in time; the
        // codec's frame size, else what the first packet holds.
        f.framesPerPacket = uint32_t(std::max(par->frame_size, 0));
        // Passes over packets of unknown length; if none has a length, the value stays 0.
        for (size_t i = 0; i < file->m_packets.size() && f.framesPerPacket == 0; ++i)
            f.framesPerPacket = file->m_packets[i].frames;
    }
    if (pcm) {
        // To callers a PCM packet is a single frame, however large the demuxer's packets in
        // m_packets are.
        file->m_maxPacketSize = f.bytesPerFrame;
        // Sample data read from the file itself unless some packet had no
        // position: then it stays in memory as read.
        if (!file->m_pcmInMemory) {
            file->m_data.clear();
            file->m_data.shrink_to_fit();
            // A second handle on the same file, kept open for readPcm; FFmpeg's own is closed when
            // this function returns.
            file->m_stream.open(path, std::ios::binary);
            if (!file->m_stream)
                return kAudioFileNotOpen;
        }
    }
    out = std::move(file);
    return kAudioOK;
}

AudioStatus AudioFile::estimatedDuration(double& seconds) const
{
    if (m_duration < 0)
        return kAudioUnspecifiedError;
    seconds = m_duration;
    return kAudioOK;
}

// For PCM the division drops an incomplete frame at the end of the data.
int64_t AudioFile::packetCount() const
{
    if (m_format.formatID == kAudioFormatLinearPCM)
        return m_pcmBytes / m_format.bytesPerFrame;
    return int64_t(m_packets.size());
}

int64_t AudioFile::packetForTime(double seconds) const
{
    // The nearest frame, as ffmpeg takes a time (12.345 s x 44100 is
    // 544414.5: frame 544415).
    const int64_t frame = std::llround(seconds * m_format.sampleRate);
    // The upper bound is one past the last frame, where a read gives nothing.
    if (m_format.formatID == kAudioFormatLinearPCM)
        return std::clamp<int64_t>(frame, 0, packetCount());
    const int64_t skip = m_packets.empty() ? 0 : m_packets.front().skipStart;
    // Finds the first packet that starts after the frame and steps back one. With 1152-frame
    // packets and a skip of 1105, 1 s at 44100 Hz is frame 45205, in packet 39, which starts at
    // 44928. Times before the start give packet 0, times past the end the last packet.
    auto it = std::upper_bound(m_packets.begin(), m_packets.end(), frame + skip,
                               [](int64_t f, const Packet& p) { return f < p.firstFrame; });
    return it == m_packets.begin() ? 0 : int64_t(it - m_packets.begin()) - 1;
}

void AudioFile::decodeStartForTime(double seconds, int64_t& packet, int64_t& framesBefore) const
{
    constexpr int64_t kPrerollPackets = 4;
    packet = packetForTime(seconds);
    framesBefore = 0;
    if (m_format.formatID == kAudioFormatLinearPCM || m_packets.empty())
        return;
    const int64_t frame = std::max<int64_t>(0, std::llround(seconds * m_format.sampleRate));
    const int64_t skip = m_packets.front().skipStart;
    // Continuing the 1 s example, packet 39 becomes 35, which starts at frame 40320, so 45205 -
    // 40320 = 4885 frames are to be dropped.
    packet = std::max<int64_t>(0, packet - kPrerollPackets);
    // The decoder drops the priming itself when it starts at the first packet.
    const int64_t decodedFrom = packet == 0 ? skip : m_packets[size_t(packet)].firstFrame;
    framesBefore = std::max<int64_t>(0, frame + skip - decodedFrom);
}

// Here `start` and the counts are frames, and readPackets has already refused a negative start.
AudioStatus AudioFile::readPcm(int64_t start, uint32_t& ioNumPackets, uint8_t* out, uint32_t capacity,
                               uint32_t& outNumBytes)
{
    const uint32_t bpf = m_format.bytesPerFrame;
    const int64_t total = packetCount();
    // The smallest of what was asked for, what fits in `out` as whole frames, and what is left; a
    // start past the end makes this 0.
    int64_t count = std::min<int64_t>({int64_t(ioNumPackets), int64_t(capacity / bpf), std::max<int64_t>(0, total - start)});
    // Cleared before any reading, so a failed read reports nothing delivered even if part of `out`
    // was filled.
    ioNumPackets = 0;
    outNumBytes = 0;
    if (count <= 0)
        return kAudioOK;
    int64_t byte = start * bpf;
    const int64_t end = byte + count * bpf;
    if (m_pcmInMemory) {
        std::memcpy(out, m_data.data() + byte, size_t(end - byte));
    } else {
        auto it = std::upper_bound(m_packets.begin(), m_packets.end(), byte,
                                   [](int64_t b, const Packet& p) { return b < p.firstByte; });
        // Stepping back is sound because the first packet begins at byte 0, so the search cannot
        // stop at the first entry. With 4096-byte packets and 4-byte frames, frame 1500 is byte
        // 6000: packet 1, 1904 bytes in.
        --it;
        uint8_t* dst = out;
        while (byte < end && it != m_packets.end()) {
            const int64_t within = byte - it->firstByte;
            const int64_t n = std::min<int64_t>(int64_t(it->size) - within, end - byte);
            // An earlier read that ran into the end leaves the stream failed, and the seek would
            // then do nothing.
            m_stream.clear();
            m_stream.seekg(it->filePos + within);
            if (!m_stream.read(reinterpret_cast<char*>(dst), n))
                return kAudioUnspecifiedError;
            dst += n;
            byte += n;
            ++it;
        }
    }
    ioNumPackets = uint32_t(count);
    outNumBytes = uint32_t(count * bpf);
    return kAudioOK;
}

// On entry ioNumPackets is the number wanted, on return the number delivered. A start past the end
// is no error and gives 0.
AudioStatus AudioFile::readPackets(int64_t start, uint32_t& ioNumPackets, uint8_t* out, uint32_t capacity,
                                   uint32_t& outNumBytes, AudioPacketDescription* descriptions)
{
    if (start < 0 || !out)
        return kAudioParameterError;
    if (m_format.formatID == kAudioFormatLinearPCM)
        return readPcm(start, ioNumPackets, out, capacity, outNumBytes);
    uint32_t n = 0;
    uint32_t bytes = 0;
    for (int64_t i = start; i < int64_t(m_packets.size()) && n < ioNumPackets; ++i) {
        const Packet& p = m_packets[size_t(i)];
        // Packets are not split. If even the first does not fit, the result is 0 packets with
        // kAudioOK, the same as at the end of the file, so `capacity` should be at least
        // maximumPacketSize().
        if (bytes + p.size > capacity)
            break;
        std::memcpy(out + bytes, m_data.data() + p.firstByte, p.size);
        // The offset counts from the start of `out`, not from the file, and the skip counts go
        // along for whoever trims the decoded samples.
        if (descriptions)
            descriptions[n] = AudioPacketDescription{bytes, p.frames, p.size, p.skipStart, p.skipEnd};
        bytes += p.size;
        ++n;
    }
    ioNumPackets = n;
    outNumBytes = bytes;
    return kAudioOK;
}

} // namespace platform
