// Every datagram kind the engine's transfer receives, through the real
// receive path of an open hub: the length and header checks, RTCP handed up
// raw, user and session data, media frames into their receive rings (with
// the hub's loss checks running), lost-packet requests answered from a send
// ring, echoes and echo-requested data through the duplicate filter; then the
// RTP session above it: standard RTCP compounds read against its channels,
// goodbyes and control payloads, media frames into its channel rings, and
// every so often its report tick, which writes what it read back out. A
// burst repeats one datagram with rising sequence numbers, so media frames
// overflow the rings and a goodbye lands on a channel full of them.
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CRecvChannel.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "QXVideo/RTPSession/CSendChannel.h"
#include "QXVideo/RTPSession/CTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace cohost;

namespace {

void SwallowControl(void*, const uint8_t*, int, const char*, uint16_t, uint8_t, int) {}

CRtpSession* Session()
{
    static auto* session = new CRtpSession();
    return session;
}

// The receive channel a goodbye from peer 1 may have removed.
void EnsureRecvChannel(CRtpSession& session)
{
    if (session.FindRecvChannel(1) != nullptr)
        return;
    RecvChannelInfo info;
    info.byCodecType = CRecvChannel::CODEC_AAC;
    info.byOwnPlayer = 1;
    session.CreateRecvChannel(1, 1, CRecvChannel::DEVICE_AUDIO, info, 0);
}

CTransfer* OpenHub()
{
    SetEngineLogSink([](const std::string&) {});
    auto* transfer = new CTransfer();
    CRtpSession& session = *Session();
    session.SetDataProc(&SwallowControl, nullptr);
    transfer->SetDataProc(&CRtpSession::RecvDataProc, &session);
    if (!transfer->Initialize("127.0.0.1", 23000))
        return nullptr;
    session.AttachTransfer(transfer);
    session.AddEndpoint(1);
    session.SetEndpointIpAddr(1, "127.0.0.1", 9, 0);
    session.SetEndpointCapability(1, 3);
    SendChannelInfo audio;
    audio.byCodecType = CSendChannel::CODEC_AAC;
    session.CreateSendChannel(4, CSendChannel::TYPE_AUDIO, audio);
    EnsureRecvChannel(session);
    // Peer 1 at the discard port: requests and echoes go nowhere.
    transfer->AddEndpoint(1);
    transfer->SetEndpointIpAddr(1, "127.0.0.1", 9, 0);
    transfer->AddRecvChannel(1, 1, 0, 256, 0);
    transfer->AddRecvChannel(1, 2, 1, 1024, 0);
    transfer->AddRecvChannel(1, 3, 1, 512, 2);
    transfer->AddSendChannel(4, 0, 128);
    for (uint16_t s = 0; s < 200; ++s) {
        CRTP_DataFrame frame(64);
        frame.SetPayloadType(96);
        frame.SetSequenceNumber(s);
        frame.SetSSRC(4);
        transfer->SendRtpData("127.0.0.1", 9, 0, frame);
    }
    return transfer;
}

// More than the largest ring (1024 frames) holds.
constexpr int BURST = 1100;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTransfer* transfer = OpenHub();
    if (transfer == nullptr || transfer->GetHub() == nullptr || size < 1)
        return 0;
    // The first byte picks the sender (bit 0: the registered peer or a
    // stranger) and how often the datagram goes in, its sequence number one
    // higher each time: 1 to 4 times by bits 1 and 2, or, with bits 1 to 7
    // all set, a burst long enough to fill any ring past its length.
    const uint16_t port = data[0] & 1 ? 9 : 10;
    const int copies = (data[0] >> 1) == 0x7f ? BURST : 1 + ((data[0] >> 1) & 3);
    ++data;
    --size;
    const size_t len = std::min(size, size_t{1152});
    std::vector<uint8_t> bytes(data, data + len);
    CRtpSession& session = *Session();
    for (int i = 0; i < copies; ++i) {
        if (i > 0 && len >= 4) {
            const uint16_t sequence = uint16_t((bytes[2] | bytes[3] << 8) + 1);
            bytes[2] = uint8_t(sequence);
            bytes[3] = uint8_t(sequence >> 8);
        }
        CRTP_DataFrame frame(1536);
        if (len > 0)
            std::memcpy(frame.GetHeaderPtr(), bytes.data(), len);
        transfer->GetHub()->GetDataTransfer()->HandleDatagram(frame, static_cast<int>(size), "127.0.0.1", port, 0);
        // The session's own parse of the same bytes, whatever the hub made of them.
        session.RecvData(bytes.data(), static_cast<int>(len), "127.0.0.1", port, 0);
    }
    static uint32_t runs = 0;
    if (++runs % 64 == 0) {
        EnsureRecvChannel(session);
        session.OnRtcpTick(2000);
    }
    return 0;
}
