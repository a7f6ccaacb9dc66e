// Every datagram kind the engine's transfer receives, through the real
// receive path of an open hub: the length and header checks, RTCP handed up
// raw, user and session data, media frames into their receive rings (with
// the hub's loss checks running), lost-packet requests answered from a send
// ring, echoes and echo-requested data through the duplicate filter.
#include "QXVideo/EngineLog.h"
#include "QXVideo/RTPSession/CTransfer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace cohost;

namespace {

int Swallow(void*, const uint8_t*, int, const char*, uint16_t, uint8_t)
{
    return 1;
}

CTransfer* OpenHub()
{
    SetEngineLogSink([](const std::string&) {});
    auto* transfer = new CTransfer();
    transfer->SetDataProc(&Swallow, nullptr);
    if (!transfer->Initialize("127.0.0.1", 23000))
        return nullptr;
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CTransfer* transfer = OpenHub();
    if (transfer == nullptr || transfer->GetHub() == nullptr || size < 1)
        return 0;
    // The first byte picks the sender: the registered peer or a stranger.
    const uint16_t port = data[0] & 1 ? 9 : 10;
    ++data;
    --size;
    CRTP_DataFrame frame(1536);
    const size_t len = std::min(size, size_t{1152});
    std::memcpy(frame.GetHeaderPtr(), data, len);
    transfer->GetHub()->GetDataTransfer()->HandleDatagram(frame, static_cast<int>(size), "127.0.0.1", port, 0);
    return 0;
}
