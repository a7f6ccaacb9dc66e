/*
 * Pushes a live stream to an RTMP server. connect() opens the TCP connection itself, hands the
 * socket to librtmp and sets m_connected. Metadata, audio and video then all go through
 * sendPacketLocked, which writes nothing without that flag and clears it when a send fails, so
 * only another connect() revives the stream. Audio also leads the video clock: sendH264 without a
 * stamp reuses the last audio stamp. Methods ending in Locked expect the caller to hold m_lock,
 * which is not recursive.
 */
#include "platform/media/RtmpPublisher.h"

#include "platform/Log.h"
#include "platform/media/AacEncoder.h"
#include "platform/media/H264Encoder.h"
#include "platform/media/LiveConfiguration.h"
#include "platform/media/MediaFrames.h"

#include <librtmp/amf.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace platform {

namespace {

// librtmp makes its process-wide TLS context in the first RTMP_Init with no
// lock: two publishers connecting at once would each make one and one would
// be lost.
void initClient(RTMP* rtmp)
{
    static std::mutex initLock;
    std::lock_guard<std::mutex> guard(initLock);
    RTMP_Init(rtmp);
}

constexpr int kVideoChannel = 0x04;
constexpr int kAudioChannel = 0x05;
constexpr int kConnectTimeoutMs = 1500;
constexpr int kSocketTimeoutSeconds = 2;

// The AVal borrows text instead of copying it, so text must outlive it; the literals used here do.
AVal aval(const char* text)
{
    return AVal{const_cast<char*>(text), int(std::strlen(text))};
}

// A TCP connection to host:port within timeoutMs, blocking again afterwards;
// -1 when none of the addresses answers in time.
int connectBounded(const std::string& host, int port, int timeoutMs)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &result) != 0 || !result)
        return -1;
    int fd = -1;
    // The limit holds for each address by itself: two silent ones take 2 x 1500 = 3000 ms before
    // the answer is -1.
    for (addrinfo* ai = result; ai; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0)
            continue;
        const int flags = fcntl(fd, F_GETFL, 0);
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
        int rc = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = -1;
            if (poll(&p, 1, timeoutMs) == 1) {
                // POLLOUT also fires when the connection attempt has failed, so only SO_ERROR
                // tells success from refusal.
                int err = 0;
                socklen_t len = sizeof err;
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
                    rc = 0;
            }
        }
        if (rc == 0) {
            // librtmp expects a blocking socket, and the send and receive time-outs set in
            // connect() only matter on one.
            fcntl(fd, F_SETFL, flags);
            break;
        }
        ::close(fd);
        // Without this reset, a failure on the last address would return the number of a closed
        // descriptor.
        fd = -1;
    }
    freeaddrinfo(result);
    return fd;
}

} // namespace

RtmpPublisher::RtmpPublisher(std::string url)
    : m_url(std::move(url))
{
    RTMP_LogSetLevel(RTMP_LOGCRIT);
}

RtmpPublisher::~RtmpPublisher()
{
    disconnect();
}

void RtmpPublisher::closeLocked()
{
    // Nulling m_rtmp makes a second call harmless, which connect() relies on: it closes first and
    // again on its failure paths.
    if (m_rtmp) {
        RTMP_Close(m_rtmp);
        RTMP_Free(m_rtmp);
        m_rtmp = nullptr;
    }
    m_connected = false;
}

void RtmpPublisher::disconnect()
{
    std::lock_guard<std::mutex> guard(m_lock);
    closeLocked();
}

int RtmpPublisher::connect()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // Closing and the two resets below belong to the connection; the stored SPS and PPS, the time
    // stamps and the frame count outlive it, so a reconnected stream continues its timeline.
    closeLocked();
    m_configSent = false;
    m_sequenceHeaderSent = false;
    m_rtmp = RTMP_Alloc();
    if (!m_rtmp)
        return kNoClient;
    initClient(m_rtmp);
    m_rtmp->Link.timeout = kSocketTimeoutSeconds;
    // RTMP_SetupURL parses in place and wants a writable, null-terminated string, so it gets this
    // copy. The buffer may only be refilled once the old client is gone, as it is after
    // closeLocked().
    m_urlBuffer.assign(m_url.begin(), m_url.end());
    m_urlBuffer.push_back('\0');
    if (!RTMP_SetupURL(m_rtmp, m_urlBuffer.data()) || m_rtmp->Link.hostname.av_len <= 0) {
        closeLocked();
        return kBadUrl;
    }
    // librtmp's TLS takes any certificate, so whoever sits on the road would
    // take the push URL and its stream key: an rtmps push is refused rather
    // than sent to a server nobody checked.
    if (m_rtmp->Link.protocol & RTMP_FEATURE_SSL) {
        VLOG_WARN("refusing to push to %s: rtmps cannot be verified on this road, nothing is sent",
                  redactStreamUrl(m_url).c_str());
        closeLocked();
        return kUnverifiable;
    }
    // Has to come before the handshake: this flag makes librtmp publish to the stream instead of
    // playing it.
    RTMP_EnableWrite(m_rtmp);
    // The host name is a slice of the URL buffer with no terminator of its own, so it is copied by
    // length.
    const std::string host(m_rtmp->Link.hostname.av_val, size_t(m_rtmp->Link.hostname.av_len));
    const int port = m_rtmp->Link.port ? m_rtmp->Link.port : 1935;
    const int fd = connectBounded(host, port, kConnectTimeoutMs);
    if (fd < 0) {
        VLOG_WARN("cannot reach %s", redactStreamUrl(m_url).c_str());
        closeLocked();
        return kConnectFailed;
    }
    // Sends run while m_lock is held, so a server that stops reading would otherwise block every
    // other method for as long as it liked.
    timeval tv{kSocketTimeoutSeconds, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // From here the descriptor belongs to m_rtmp and closeLocked() closes it. RTMP_Connect1 starts
    // from an open socket, which is why the bounded connect above can replace librtmp's own.
    m_rtmp->m_sb.sb_socket = fd;
    if (!RTMP_Connect1(m_rtmp, nullptr)) {
        VLOG_WARN("RTMP handshake with %s failed", redactStreamUrl(m_url).c_str());
        closeLocked();
        return kConnectFailed;
    }
    // This waits for the server's replies and fills in m_stream_id, which sendPacketLocked puts on
    // each packet; nothing may be sent before it succeeds.
    if (!RTMP_ConnectStream(m_rtmp, 10)) {
        VLOG_WARN("publishing to %s refused", redactStreamUrl(m_url).c_str());
        closeLocked();
        return kStreamFailed;
    }
    m_connected = true;
    return kOk;
}

bool RtmpPublisher::connected() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    // RTMP_IsConnected only looks at whether there is a socket, so a vanished server shows up here
    // after a send has failed, not before.
    return m_connected && m_rtmp && RTMP_IsConnected(m_rtmp);
}

bool RtmpPublisher::configSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_configSent;
}

void RtmpPublisher::setConfigSent(bool sent)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_configSent = sent;
}

uint64_t RtmpPublisher::framesSent() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_framesSent;
}

int RtmpPublisher::sendPacketLocked(uint8_t type, int channel, uint32_t timestamp, const std::vector<uint8_t>& body)
{
    if (!m_connected || !m_rtmp || !RTMP_IsConnected(m_rtmp))
        return -1;
    RTMPPacket packet;
    RTMPPacket_Reset(&packet);
    // The body must come from RTMPPacket_Alloc and go back through RTMPPacket_Free: librtmp
    // reserves room in front of it and writes the chunk header there.
    if (!RTMPPacket_Alloc(&packet, uint32_t(body.size())))
        return -1;
    packet.m_packetType = type;
    packet.m_nChannel = channel;
    // The large header carries the full time stamp, so a packet never depends on the stamp of the
    // one before it on its channel.
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_nTimeStamp = timestamp;
    packet.m_hasAbsTimestamp = 0;
    packet.m_nInfoField2 = m_rtmp->m_stream_id;
    packet.m_nBodySize = uint32_t(body.size());
    std::memcpy(packet.m_body, body.data(), body.size());
    const int ok = RTMP_SendPacket(m_rtmp, &packet, 0);
    RTMPPacket_Free(&packet);
    if (!ok) {
        // A failed send may have stopped in the middle of a packet, and anything written after
        // that would be misread. The client itself stays allocated until closeLocked().
        m_connected = false;
        return -1;
    }
    return 0;
}

int RtmpPublisher::sendMetadata(int32_t width, int32_t height, double frameRate, int32_t videoKbps,
                                int32_t sampleRate, int32_t channels, int32_t audioKbps)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The encoders return null when space runs out, and that is not checked here. The names are
    // fixed and each number takes nine bytes, so the message is always 242 bytes of the 512; count
    // again when adding fields.
    char buffer[512];
    char* const end = buffer + sizeof buffer;
    AVal setDataFrame = aval("@setDataFrame"), onMetaData = aval("onMetaData");
    char* p = AMF_EncodeString(buffer, end, &setDataFrame);
    p = AMF_EncodeString(p, end, &onMetaData);
    *p++ = AMF_OBJECT;
    struct Named {
        const char* name;
        double value;
    } numbers[] = {{"width", double(width)},       {"height", double(height)},
                   {"framerate", frameRate},        {"videodatarate", double(videoKbps)},
                   {"videocodecid", 7.0},           {"audiodatarate", double(audioKbps)},
                   {"audiosamplerate", double(sampleRate)}, {"audiosamplesize", 16.0},
                   {"audiocodecid", 10.0}};
    for (const Named& n : numbers) {
        AVal name = aval(n.name);
        p = AMF_EncodeNamedNumber(p, end, &name, n.value);
    }
    AVal stereo = aval("stereo");
    p = AMF_EncodeNamedBoolean(p, end, &stereo, channels == 2);
    *p++ = 0;
    *p++ = 0;
    *p++ = AMF_OBJECT_END;
    return sendPacketLocked(RTMP_PACKET_TYPE_INFO, kVideoChannel, 0, std::vector<uint8_t>(buffer, p));
}

int RtmpPublisher::sendAudioSpecificConfig(int objectType, int32_t sampleRate, int32_t channels)
{
    // Takes no lock here because the overload does; locking twice would deadlock.
    return sendAudioSpecificConfig(AacEncoder::makeAudioSpecificConfig(objectType, sampleRate, channels));
}

int RtmpPublisher::sendAudioSpecificConfig(const std::vector<uint8_t>& config)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> body;
    body.reserve(2 + config.size());
    // The first byte is the same for any AAC stream, whatever its rate or channels, since players
    // read those from the config. The second tells a config (0x00) from the raw frames of
    // sendAacRaw (0x01).
    body.push_back(0xAF);
    body.push_back(0x00);
    body.insert(body.end(), config.begin(), config.end());
    return sendPacketLocked(RTMP_PACKET_TYPE_AUDIO, kAudioChannel, 0, body);
}

// The first call fixes the epoch and answers 0; later calls count from there, across reconnects
// too.
uint32_t RtmpPublisher::wallClockLocked()
{
    const uint64_t now = mediaClockMs();
    if (!m_epochMs)
        m_epochMs = now;
    return uint32_t(now - *m_epochMs);
}

int RtmpPublisher::sendAacRaw(const uint8_t* data, size_t size, uint32_t timestampMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> body;
    body.reserve(2 + size);
    body.push_back(0xAF);
    body.push_back(0x01);
    body.insert(body.end(), data, data + size);
    // Recorded before sending and kept even if the send fails, because sendH264 takes its stamps
    // from here.
    m_audioTimestamp = timestampMs;
    const int rc = sendPacketLocked(RTMP_PACKET_TYPE_AUDIO, kAudioChannel, timestampMs, body);
    if (rc == 0)
        ++m_framesSent;
    return rc;
}

// Walks the buffer header by header and stops at a frame that is cut off. The answer is that of
// the last frame sent, or 0 when none was found.
int RtmpPublisher::sendAac(const uint8_t* data, size_t size)
{
    int result = 0;
    size_t pos = 0;
    for (int frames = 0; frames < 100 && pos + 7 <= size; ++frames) {
        // Find the next sync word 0xFFF1.
        while (pos + 7 <= size && !(data[pos] == 0xFF && data[pos + 1] == 0xF1))
            ++pos;
        if (pos + 7 > size)
            break;
        // The 13-bit frame length is spread over three bytes and includes the 7-byte header. Bytes
        // 0x80, 0x2F, 0xFC give 0 + 376 + 7 = 383, so 376 bytes are payload.
        const size_t length = (size_t(data[pos + 3] & 3) << 11) | (size_t(data[pos + 4]) << 3) | (data[pos + 5] >> 5);
        // A length under 7 would make length - 7 wrap around to a huge size.
        if (length < 7 || pos + length > size)
            break;
        uint32_t stamp;
        {
            // The lock ends with this block because sendAacRaw takes it again.
            std::lock_guard<std::mutex> guard(m_lock);
            const uint64_t now = mediaClockMs();
            if (!m_firstAacMs)
                m_firstAacMs = now;
            stamp = uint32_t(now - *m_firstAacMs);
        }
        result = sendAacRaw(data + pos + 7, length - 7, stamp);
        pos += length;
    }
    return result;
}

int RtmpPublisher::sendH264(const uint8_t* data, size_t size)
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t stamp = m_audioTimestamp;
    // A new audio stamp resets the count. With the stamp standing still, the next 50 pictures
    // repeat it and the 51st is the first to use the wall clock.
    if (m_audioTimestamp != m_lastSeenAudioTimestamp) {
        m_lastSeenAudioTimestamp = m_audioTimestamp;
        m_videoFramesSinceAudioMoved = 0;
    } else if (++m_videoFramesSinceAudioMoved > 50) {
        stamp = wallClockLocked();
    }
    return sendH264Locked(data, size, stamp);
}

int RtmpPublisher::sendH264(const uint8_t* data, size_t size, uint32_t timestampMs)
{
    std::lock_guard<std::mutex> guard(m_lock);
    return sendH264Locked(data, size, timestampMs);
}

int RtmpPublisher::sendH264Locked(const uint8_t* data, size_t size, uint32_t timestampMs)
{
    bool key = false;
    std::vector<uint8_t> nalus;  // length-prefixed picture units
    for (const auto& [unit, length] : splitAnnexB(data, size)) {
        const int type = unit[0] & 0x1F;
        // Parameter sets are kept out of the picture data, since FLV carries them in the sequence
        // header. Only the first of each is stored, and a reconnect can build its header from them
        // without waiting for new ones.
        if (type == 7) {
            if (m_sps.empty())
                m_sps.assign(unit, unit + length);
            continue;
        }
        if (type == 8) {
            if (m_pps.empty())
                m_pps.assign(unit, unit + length);
            continue;
        }
        if (type == 9)
            continue;  // access unit delimiters mean nothing in FLV
        if (type == 5)
            key = true;
        // FLV wants a four-byte big-endian length where Annex B has a start code: 300 bytes become
        // 00 00 01 2C.
        nalus.push_back(uint8_t(length >> 24));
        nalus.push_back(uint8_t(length >> 16));
        nalus.push_back(uint8_t(length >> 8));
        nalus.push_back(uint8_t(length));
        nalus.insert(nalus.end(), unit, unit + length);
    }
    // Four bytes are the minimum because the header below copies bytes 1 to 3 of the SPS.
    if (m_sps.size() < 4 || m_pps.empty())
        return -1;
    if (!m_sequenceHeaderSent) {
        // The header repeats the profile and level bytes of the SPS; 0xFF announces four-byte unit
        // lengths, matching the prefixes written above, and 0xE1 a single SPS.
        std::vector<uint8_t> body{0x17, 0x00, 0, 0, 0, 0x01, m_sps[1], m_sps[2], m_sps[3], 0xFF, 0xE1};
        body.push_back(uint8_t(m_sps.size() >> 8));
        body.push_back(uint8_t(m_sps.size()));
        body.insert(body.end(), m_sps.begin(), m_sps.end());
        body.push_back(0x01);
        body.push_back(uint8_t(m_pps.size() >> 8));
        body.push_back(uint8_t(m_pps.size()));
        body.insert(body.end(), m_pps.begin(), m_pps.end());
        if (sendPacketLocked(RTMP_PACKET_TYPE_VIDEO, kVideoChannel, 0, body) != 0)
            return -1;
        m_sequenceHeaderSent = true;
    }
    // A buffer with nothing but parameter sets or delimiters is a success, but not a frame.
    if (nalus.empty())
        return 0;
    std::vector<uint8_t> body;
    body.reserve(5 + nalus.size());
    body.assign({uint8_t(key ? 0x17 : 0x27), 0x01, 0, 0, 0});
    body.insert(body.end(), nalus.begin(), nalus.end());
    const int rc = sendPacketLocked(RTMP_PACKET_TYPE_VIDEO, kVideoChannel, timestampMs, body);
    if (rc == 0)
        ++m_framesSent;
    return rc;
}

} // namespace platform
