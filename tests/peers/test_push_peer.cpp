// The push-server peer driven by a bare socket client: login checks, answers
// and redirects, pushed messages, automatic answers and refused connections.
#include "peers/PlainTestClient.h"
#include "peers/PushServerPeer.h"

#include <gtest/gtest.h>

namespace peers {
namespace {

using selftest::PlainTestClient;

// The 44-byte login frame written out byte by byte: 0x03, total length 44,
// two zero bytes, the 38-byte record (type 1, reserved 0, time, user id,
// connect type, 8194, 01 01 and fourteen zeros), 0x07.
Bytes loginFrame(uint32_t time, const char* userIdHex = "00000000000003e9", const char* connectType = "001a")
{
    // Eight hex digits and the terminator. The zero padding keeps the time at four bytes, most
    // significant first, so the offsets patched in later tests hold for any time.
    char timeHex[9];
    std::snprintf(timeHex, sizeof timeHex, "%08x", time);
    return fromHex(std::string("03 002c 0000") + "0001 0000" + timeHex + userIdHex + connectType + "00002002"
                   + "0101" + std::string(28, '0') + "07");
}

TEST(PushServerPeer, AcceptsTheLoginFrame)
{
    PushServerPeer peer;
    PlainTestClient client(peer.port());
    Bytes frame = loginFrame(mpsNow());
    ASSERT_EQ(frame.size(), 44u);
    ASSERT_TRUE(client.send(frame));
    auto login = peer.waitForLogin();
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->ok()) << login->error;
    EXPECT_EQ(login->userId, 1001);
    EXPECT_EQ(login->connectType, 26);
    auto records = peer.records();
    ASSERT_EQ(records.size(), 1u);
    // The peer keeps the whole frame, markers and length included, and numbers connections from 1.
    EXPECT_EQ(records[0].frame, frame);
    EXPECT_EQ(records[0].connection, 1);
}

TEST(PushServerPeer, FlagsLoginsThatBreakTheLayout)
{
    // One time for all patched frames, so each differs from a good login only in the byte changed.
    // Offsets count from the start marker: the record begins at 5, its reserved field is 7 to 8,
    // the time 9 to 12, the fixed value 23 to 26 and the fixed block 27 to 42.
    uint32_t now = mpsNow();
    auto patched = [&](size_t at, uint8_t value) {
        Bytes f = loginFrame(now);
        f[at] = value;
        return f;
    };
    // The 10-byte base (a 4-byte reserved field) makes a 40-byte record.
    Bytes tenByteBase = fromHex(std::string("03 002e 0000") + "0001 00000000" + "00000000" + "00000000000003e9"
                                + "001a" + "00002002" + "0101" + std::string(28, '0') + "07");
    // The total length of the ten-byte base is raised to 0x2e, 46, to match its two extra bytes.
    // The framing is therefore sound and only the record can be at fault.
    struct Case {
        const char* name;
        Bytes frame;
    };
    const Case cases[] = {
        {"reserved not zero", patched(8, 1)},
        {"fixed value", patched(24, 0x03)},
        {"fixed block", patched(27, 0x02)},
        {"block tail", patched(40, 0x01)},
        {"time zero", loginFrame(0)},
        {"ten-byte base", tenByteBase},
    };
    // A new peer for each case, so the login it waits for can only be the one just sent. A broken
    // login is still reported, with its error set, rather than dropped.
    for (const auto& c : cases) {
        PushServerPeer peer;
        PlainTestClient client(peer.port());
        ASSERT_TRUE(client.send(c.frame));
        auto login = peer.waitForLogin();
        ASSERT_TRUE(login) << c.name;
        EXPECT_FALSE(login->ok()) << c.name;
    }
    // Another record type is never taken for a login.
    Bytes payload = unpackMpsFrame(patched(6, 0x02)).payload;
    EXPECT_FALSE(decodeMpsLogin(payload).ok());
}

TEST(PushServerPeer, AnswersRedirectsAndPushes)
{
    PushServerPeer peer, second;
    PlainTestClient client(peer.port());
    // The client's connect can finish before the peer has taken the connection, so wait for it
    // before sending.
    ASSERT_TRUE(peer.waitForConnection());

    ASSERT_TRUE(peer.sendLoginAnswer(2));
    auto answer = client.readMpsPayload();
    ASSERT_TRUE(answer);
    ByteReader r(*answer, Order::Big);
    EXPECT_EQ(r.u16(), 0x8001);
    EXPECT_EQ(r.u16(), 0);
    uint32_t time = r.u32();
    // The time was stamped before this check, so it may not lie ahead of the clock, and up to 60
    // seconds of age is allowed for a slow run.
    EXPECT_LE(time, mpsNow());
    EXPECT_GE(time + 60, mpsNow());
    EXPECT_EQ(r.u16(), 2);
    // This byte is read only to reach the text length after it; its value is not checked.
    r.u8();
    EXPECT_EQ(r.u16(), 0);
    EXPECT_TRUE(r.atEnd());

    ASSERT_TRUE(peer.sendRedirect(second));
    answer = client.readMpsPayload();
    ASSERT_TRUE(answer);
    // The 13 bytes before the text are type 2, reserved 2, time 4, result 2, one single byte and
    // text length 2. The redirect text adds four address bytes and two port bytes.
    ASSERT_EQ(answer->size(), 13u + 6u);
    uint16_t port = second.port();
    Bytes text(answer->begin() + 13, answer->end());
    // The port goes low byte first although the rest of the record is big-endian: port 8080,
    // 0x1f90, would be sent as 90 1f.
    EXPECT_EQ(toHex(text), toHex(Bytes{127, 0, 0, 1, static_cast<uint8_t>(port), static_cast<uint8_t>(port >> 8)}));
    EXPECT_EQ(toHex(std::span(*answer).subspan(8, 2)), "0001");

    struct Push {
        uint8_t type;
        Bytes text;
    };
    // Texts travel as raw bytes and their length counts bytes, not characters: the first has five
    // letters but a length of 6.
    const Push pushes[] = {
        {0, toBytes("h\xC3\xA9llo")},
        {1, fromHex("c4e3bac3")},   // GB18030 "ni hao"
        {2, fromHex("d6d0cec4")},   // GBK "zhong wen"
        {0, Bytes{}},
    };
    for (const auto& p : pushes) {
        ASSERT_TRUE(peer.pushMessage(p.type, p.text));
        auto message = client.readMpsPayload();
        ASSERT_TRUE(message);
        ByteReader m(*message, Order::Big);
        EXPECT_EQ(m.u16(), 0x0002);
        m.u16();
        m.u32();
        EXPECT_EQ(m.u8(), p.type);
        EXPECT_EQ(m.u16(), p.text.size());
        EXPECT_EQ(m.raw(p.text.size()), p.text);
        EXPECT_TRUE(m.ok() && m.atEnd());
    }
}

TEST(PushServerPeer, AnswersEveryLoginByItselfWhenAsked)
{
    PushServerPeer peer;
    peer.setAutoAnswer(PushServerPeer::AutoAnswer{7, {}});
    // Each pass opens a new connection and the old client is gone by then, so the count reaching 2
    // shows that it counts connections taken so far, not those open.
    for (int i = 1; i <= 2; ++i) {
        PlainTestClient client(peer.port());
        ASSERT_TRUE(client.send(loginFrame(mpsNow())));
        auto answer = client.readMpsPayload();
        ASSERT_TRUE(answer) << i;
        EXPECT_EQ(toHex(std::span(*answer).subspan(8, 2)), "0007");
        ASSERT_TRUE(peer.waitForLogin());
        EXPECT_EQ(peer.connectionCount(), i);
    }
}

TEST(PushServerPeer, RefusesClosesAndReportsBadFrames)
{
    PushServerPeer peer;
    peer.setRefuseConnections(true);
    // A refused connection is first accepted and counted, then closed. The client therefore sees a
    // close, and the wait for the i-th connection still succeeds.
    for (int i = 1; i <= 3; ++i) {
        PlainTestClient client(peer.port());
        EXPECT_TRUE(peer.waitForConnection(kPeerWait, i));
        EXPECT_TRUE(client.waitClosed());
    }
    EXPECT_EQ(peer.connectionCount(), 3);
    EXPECT_FALSE(peer.isConnected());

    peer.setRefuseConnections(false);
    PlainTestClient client(peer.port());
    // The three refused connections stay in the count, so this one is the fourth.
    ASSERT_TRUE(peer.waitForConnection(kPeerWait, 4));
    // Only the start marker is wrong here, 05 instead of 03. The peer records the error and keeps
    // the connection, which the sends below rely on.
    ASSERT_TRUE(client.send(fromHex("05 0006 0000 07")));
    ASSERT_TRUE(peer.waitForFrameErrors(1));
    // One empty frame sent in two pieces, cut after its length. The client must join them: the
    // total of 6 is all framing, which leaves a payload of no bytes.
    ASSERT_TRUE(peer.sendRaw(fromHex("03 0006")));
    ASSERT_TRUE(peer.sendRaw(fromHex("0000 07")));
    auto empty = client.readMpsPayload();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    ASSERT_TRUE(peer.closeConnection());
    EXPECT_TRUE(client.waitClosed());
}

} // namespace
} // namespace peers
