// The latency probe forgets what no server answers: a probe expires after
// its time-out on the engine clock, so unanswered probes cannot pile up.
#include "QXVideo/VirtualClock.h"

#include "ChatRoomVideoP2P/CLatencyProbe.h"
#include "QXVideo/RTPSession/CEndPoint.h"
#include "QXVideo/RTPSession/CRtpSession.h"
#include "peers/DatagramPeer.h"
#include "peers/PeerBytes.h"

#include <gtest/gtest.h>

using namespace cohost;

namespace {

class ProbeToAServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(endpoint.Open(0));
        probe.SetEndPoint(&endpoint);
    }
    void TearDown() override
    {
        probe.Reset();
        endpoint.Close();
    }
    // Sends a probe and answers the report block (RFC 3550) a server would
    // send back for it.
    peers::Bytes SendProbe()
    {
        const size_t before = server.count();
        EXPECT_GT(probe.Probe("127.0.0.1", server.port(), 7), 0);
        EXPECT_TRUE(server.waitForCount(before + 1, peers::kPeerWait));
        const auto sent = server.received().back().bytes;
        peers::ByteWriter block(peers::Order::Big);
        block.u32(0).u32(0).u32(0).u32(0).raw(std::span<const uint8_t>(sent.data() + 10, 4)).u32(0);
        return block.bytes();
    }
    bool Answer(const peers::Bytes& block)
    {
        STRU_RECEIVER_REPORT_MSG report;
        report.pszAddress = "127.0.0.1";
        report.usPort = server.port();
        report.pBlock = block.data();
        return probe.MatchReport(report);
    }

    VirtualClock clock;
    CEndPoint endpoint;
    peers::DatagramPeer server;
    CLatencyProbe probe;
};

} // namespace

TEST_F(ProbeToAServer, AnAnswerWithinTheTimeOutMeasuresAndOneAfterItIsRefused)
{
    struct Row {
        uint64_t wait;
        bool matches;
    };
    const Row rows[] = {
        {0, true},
        {CLatencyProbe::PROBE_TIMEOUT_MS, true},       // at the time-out: still waited for
        {CLatencyProbe::PROBE_TIMEOUT_MS + 1, false},  // past it: forgotten
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wait);
        const auto block = SendProbe();
        ASSERT_EQ(probe.GetPendingCount(), 1u);
        clock.advance(row.wait);
        EXPECT_EQ(Answer(block), row.matches);
        EXPECT_EQ(probe.GetPendingCount(), 0u);
    }
}

TEST_F(ProbeToAServer, UnansweredProbesDoNotPileUp)
{
    // One probe a second to a server that never answers, for a minute.
    for (int i = 0; i < 60; ++i) {
        SendProbe();
        clock.advance(1000);
    }
    EXPECT_LE(probe.GetPendingCount(), size_t(CLatencyProbe::PROBE_TIMEOUT_MS / 1000 + 1));
    // Answers still match the probes that are young enough.
    const auto block = SendProbe();
    clock.advance(25);
    EXPECT_TRUE(Answer(block));
}
