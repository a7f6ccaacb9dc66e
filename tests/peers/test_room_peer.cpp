// The room-server peer driven by a bare socket client: it must decode what a
// client sends, answer in well-formed frames, run the key agreement and give
// the test its raw-byte hooks.
#include "peers/PlainTestClient.h"
#include "peers/PeerText.h"
#include "peers/RoomServerPeer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/bn.h>

#include <future>

namespace peers {
namespace {

using selftest::PlainTestClient;

// The peer stands before the client because the client's initializer asks it for its port. Members
// are destroyed in reverse, so the client's socket goes first, while the peer still runs.
struct Connected {
    RoomServerPeer peer;
    PlainTestClient client{peer.port()};
    uint16_t sequence = 0;

    // Returns after the peer has taken the connection, so a test may send from either side at
    // once. EXPECT is used because ASSERT returns from its function, which a constructor does not
    // allow; a failure is recorded and the test runs on.
    Connected()
    {
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(peer.waitForConnection());
    }
    // Each call takes the next sequence number, from 0, even if the write fails. Frames a test
    // packs itself and sends through the client leave this counter alone.
    bool send(std::span<const uint8_t> record)
    {
        return client.send(packCrsFrame(peer.cipher(), record, sequence++));
    }
    // The next frame from the peer: the 5326 wrapper's inner record.
    std::optional<Bytes> inner()
    {
        auto body = client.readCrsRecord(peer.cipher());
        if (!body)
            return std::nullopt;
        // A wrapper is a two-byte id, four bytes skipped here, a two-byte length and that many
        // inner bytes. A wrong id or length fails the test but still returns what was read; an
        // empty result means that no frame came.
        ByteReader r(*body);
        EXPECT_EQ(r.u16(), rid::Wrapper);
        r.i32();
        size_t n = r.u16();
        Bytes inner = r.raw(n);
        EXPECT_TRUE(r.ok() && r.atEnd()) << toHex(*body);
        return inner;
    }
};

// 5372 written field by field, as a client builds it.
Bytes handMadeLogin(int64_t anchorId, std::string_view device = "device-1")
{
    // Built with the plain writer and no login encoder, so the decoder is checked against an
    // independent layout.
    ByteWriter w;
    w.u16(5372).text("2.45.390").i32(42).i64(1001).text("alice").u16(3).text("").u8(160).i32(0)
        .text("0123456789abcdef01234567").u8(0).u8(17);
    // The field is left out altogether at 0, which makes the record eight bytes shorter; no flag
    // in the record says which form it is.
    if (anchorId > 0)
        w.i64(anchorId);
    for (int i = 0; i < 17; ++i) {
        std::string text = i == 8 ? "1234" : i == 16 ? std::string(device) : "";
        // The four-byte length is 1 for an empty text, while the text itself carries its own
        // two-byte length of 0. An attribute therefore takes 10 bytes plus its text: 14 for
        // "1234", 18 for "device-1".
        w.i32(i).i32(text.empty() ? 1 : static_cast<int32_t>(text.size())).text(text);
    }
    return w.take();
}

TEST(RoomServerPeer, DecodesEveryLoginField)
{
    // The last id is the hard one. Its little-endian bytes 00 00 00 00 01 00 00 00 equal the start
    // of attribute 0 (index 0, length 1), so a decoder looking at those eight bytes alone would
    // take the anchor for the first attribute.
    for (int64_t anchorId : {int64_t{0}, int64_t{555}, int64_t{1} << 32}) {
        Connected c;
        ASSERT_TRUE(c.send(handMadeLogin(anchorId)));
        auto login = c.peer.waitForLogin();
        ASSERT_TRUE(login);
        EXPECT_TRUE(login->ok()) << login->error;
        EXPECT_EQ(login->clientVersion, "2.45.390");
        EXPECT_EQ(login->roomId, 42);
        EXPECT_EQ(login->userId, 1001);
        EXPECT_EQ(login->accountName, "alice");
        EXPECT_EQ(login->photoNumber, 3);
        EXPECT_EQ(login->password, "");
        EXPECT_EQ(login->productId, 160);
        EXPECT_EQ(login->flag, 0);
        EXPECT_EQ(login->digest, "0123456789abcdef01234567");
        EXPECT_EQ(login->attributeCount, 17);
        EXPECT_EQ(login->hasAnchorId, anchorId > 0);
        EXPECT_EQ(login->anchorId, anchorId);
        // This must stop the test on failure, since the checks below index into the list.
        ASSERT_EQ(login->attributes.size(), 17u);
        EXPECT_EQ(login->attribute(8), "1234");
        EXPECT_EQ(login->attributes[8].length, 4);
        EXPECT_EQ(login->attributes[0].length, 1);
        EXPECT_EQ(login->attribute(16), "device-1");
    }
}

TEST(RoomServerPeer, FlagsMalformedLogins)
{
    struct Case {
        const char* name;
        Bytes record;
    };
    // A complete login with one byte more: a decoder that stops after the last attribute without
    // asking whether the record has ended would accept it.
    Bytes trailing = handMadeLogin(0);
    trailing.push_back(0);
    Bytes zeroAnchor = handMadeLogin(0);
    {
        // An anchor field of 0 must not be on the wire at all.
        size_t attributesAt = zeroAnchor.size();
        // Walks back from the end over the 17 attributes: 17 * 10 bytes plus 4 for "1234" and 8
        // for "device-1", 182 in all. That is where an anchor id would stand.
        for (int i = 0; i < 17; ++i)
            attributesAt -= (i == 8 ? 4 : i == 16 ? 8 : 0) + 10;
        zeroAnchor.insert(zeroAnchor.begin() + static_cast<std::ptrdiff_t>(attributesAt), 8, 0);
    }
    // The first 30 bytes end inside the account name: id 2, version 10, room 4 and user 8 make 24,
    // then the name's length and "alic". The reader runs out in the middle of a text.
    const Case cases[] = {
        {"trailing byte", trailing},
        {"anchor field holding 0", zeroAnchor},
        {"cut short", Bytes(trailing.begin(), trailing.begin() + 30)},
    };
    for (const auto& c : cases) {
        RoomLogin login = decodeRoomLogin(c.record);
        EXPECT_FALSE(login.ok()) << c.name;
    }
    // Attributes out of order.
    ByteWriter w;
    // The indices run 0, 1, 2, 4, 4, 5 and so on, with the count still 17 and the lengths intact,
    // so the order is the one thing wrong with this record.
    w.u16(5372).text("v").i32(1).i64(2).text("n").u16(0).text("").u8(0).i32(0).text("d").u8(0).u8(17);
    for (int i = 0; i < 17; ++i)
        w.i32(i == 3 ? 4 : i).i32(1).text("");
    EXPECT_FALSE(decodeRoomLogin(w.bytes()).ok());
}

TEST(RoomServerPeer, VisitorLoginAndIdentity)
{
    Connected c;
    ASSERT_TRUE(c.send(ByteWriter().u16(5335).text("1.01").bytes()));
    EXPECT_EQ(c.peer.waitForVisitorLogin(), "1.01");
    ASSERT_TRUE(c.peer.sendVisitorIdentity(900001, "guest", 12));
    auto inner = c.inner();
    ASSERT_TRUE(inner);
    // Little-endian on the wire: d814 is record 5336, then 900001 in eight bytes, the name's
    // length 5, "guest", and 12 in two bytes.
    EXPECT_EQ(toHex(*inner), "d814" "a1bb0d0000000000" "0500" "6775657374" "0c00");
}

TEST(RoomServerPeer, LoginReplyReachesTheClientWrapped)
{
    Connected c;
    LoginReply reply;
    // The top bit is set, so a token handled as signed anywhere would show; the -2 below does the
    // same for a signed 64-bit field.
    reply.token = 0xA1B2C3D4;
    reply.type = 3;
    reply.reason = "room closed";
    reply.topic = "t";
    reply.roomProperty = -2;
    ASSERT_TRUE(c.peer.sendLoginReply(reply));
    auto inner = c.inner();
    ASSERT_TRUE(inner);
    ByteReader r(*inner);
    EXPECT_EQ(r.u16(), 5516);
    EXPECT_EQ(r.u32(), 0xA1B2C3D4);
    EXPECT_EQ(r.u8(), 3);
    // Fields read without a check are there to move the reader on. The end check after the last
    // field then proves that the widths and the order of the whole record are right.
    r.i32();
    r.i32();
    EXPECT_EQ(r.text(), "room closed");
    EXPECT_EQ(r.text(), "");
    r.u16();
    EXPECT_EQ(r.text(), "t");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.text(), "");
    r.i32();
    r.u8();
    EXPECT_EQ(r.text(), "");
    EXPECT_EQ(r.i64(), -2);
    EXPECT_TRUE(r.ok() && r.atEnd());

    // Frames from the peer count up from 0.
    ASSERT_TRUE(c.peer.sendChat({.roomId = 42, .fromUserId = 5, .content = "x"}));
    ASSERT_TRUE(c.inner());
    // The login reply above took number 0, so the chat line carries 1.
    EXPECT_EQ(c.client.lastSequence(), 1);
}

// Chat texts go out in the server's encoding: GB18030 unless the peer plays a
// server that speaks UTF-8. The GB18030 bytes are the standard's (大 B4F3,
// 家 BCD2, 好 BAC3, U+1F389 the four bytes 94 39 BD 35).
TEST(RoomServerPeer, ChatTextsGoOutInTheServersEncoding)
{
    struct Case {
        const char* charset;
        Bytes content;
    } cases[] = {
        {nullptr, {0xB4, 0xF3, 0xBC, 0xD2, 0xBA, 0xC3, 0x94, 0x39, 0xBD, 0x35, 0x02}},
        {"UTF-8", {0xE5, 0xA4, 0xA7, 0xE5, 0xAE, 0xB6, 0xE5, 0xA5, 0xBD, 0xF0, 0x9F, 0x8E, 0x89, 0x02}},
    };
    for (const Case& row : cases) {
        Connected c;
        // The encoding has to be set before the chat is sent, as the texts are converted on the
        // way out. A null charset leaves the peer's default in place.
        if (row.charset)
            c.peer.setTextEncoding(row.charset);
        // The trailing control byte 02 is the same in both encodings and must come through: 11
        // content bytes in GB18030, 14 in UTF-8.
        ASSERT_TRUE(c.peer.sendChat({.roomId = 42, .fromUserId = 5, .mood = "好", .content = "大家好🎉\x02"}));
        auto record = c.inner();
        ASSERT_TRUE(record);
        auto line = decodeChat(*record);
        ASSERT_TRUE(line);
        // The decoded line holds the bytes as they came, not converted back, so this compares what
        // was on the wire.
        EXPECT_EQ(Bytes(line->content.begin(), line->content.end()), row.content) << (row.charset ? row.charset : "default");
        EXPECT_EQ(line->mood, row.charset ? "好" : "\xBA\xC3");
    }
    // Text that is no UTF-8 has no GB18030 form: nothing is sent.
    Connected c;
    EXPECT_FALSE(c.peer.sendChat({.roomId = 42, .fromUserId = 5, .content = "\xFF\xFE"}));
}

TEST(RoomServerPeer, OwnerLoginIsDecodedAndItsAnswersGoBackWrapped)
{
    struct Case {
        const char* name;
        std::string json;
        const char* error;  // empty: accepted
    };
    // The first text is what the anchor's client sends, key for key.
    const std::string sent = R"({"uid":1001,"nick":"alice","atoken":"tok","theme":"My room","ver":"2.45.390",)"
                             R"("pl1":11,"pl2":12,"hl1":1234,"hl2":14,"pid":160})";
    // Each refused text has one defect, and its error is compared whole, so a changed message in
    // the decoder breaks this table.
    const Case cases[] = {
        {"as sent", sent, ""},
        {"not JSON", R"({"uid":1001,)", "not a JSON object"},
        {"an array", "[1001]", "not a JSON object"},
        {"uid as text", R"({"uid":"1001","nick":"","atoken":"","theme":"","ver":""})", "no whole-number uid"},
        {"uid missing", R"({"nick":"","atoken":"","theme":"","ver":""})", "no whole-number uid"},
        {"token missing", R"({"uid":1,"nick":"","theme":"","ver":""})", "no text atoken"},
        {"token a number", R"({"uid":1,"nick":"","atoken":5,"theme":"","ver":""})", "no text atoken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto login = decodeOwnerLogin(encodeJsonRecord(rid::OwnerLogin, c.json));
        EXPECT_EQ(login.error, c.error);
    }
    const auto login = decodeOwnerLogin(encodeJsonRecord(rid::OwnerLogin, sent));
    EXPECT_EQ(login.userId, 1001);
    EXPECT_EQ(login.nick, "alice");
    EXPECT_EQ(login.token, "tok");
    EXPECT_EQ(login.theme, "My room");
    EXPECT_EQ(login.version, "2.45.390");
    EXPECT_EQ(login.productId, 160);
    // The client writes the theme in the server's text encoding (GB18030 by default).
    const auto gbText = convertText(R"({"uid":1001,"nick":"alice","atoken":"tok","theme":"alice开播啦","ver":"1"})",
                                    "UTF-8", "GB18030");
    ASSERT_TRUE(gbText);
    EXPECT_EQ(decodeOwnerLogin(encodeJsonRecord(rid::OwnerLogin, *gbText), "GB18030").theme, "alice开播啦");
    // Without a charset the decoder takes the text as UTF-8, so a caller has to name the server's
    // encoding.
    EXPECT_FALSE(decodeOwnerLogin(encodeJsonRecord(rid::OwnerLogin, *gbText)).ok()) << "GB18030 read as UTF-8";
    // A length that claims more than the record holds is no login.
    auto cut = encodeJsonRecord(rid::OwnerLogin, sent);
    // The last byte goes but the length in the record stays, so it claims one byte more than is
    // left.
    cut.resize(cut.size() - 1);
    EXPECT_FALSE(decodeOwnerLogin(cut).ok());
    // The same JSON under another record id is refused: the id is checked as well as the text.
    EXPECT_FALSE(decodeOwnerLogin(encodeJsonRecord(rid::RoomLogin, sent)).ok());

    // Up to here the decoder was called directly; now the same record travels through the socket
    // and the peer's own reading.
    Connected c;
    ASSERT_TRUE(c.send(encodeJsonRecord(rid::OwnerLogin, sent)));
    const auto received = c.peer.waitForOwnerLogin();
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->ok()) << received->error;
    EXPECT_EQ(received->token, "tok");

    ASSERT_TRUE(c.peer.sendOwnerLoginResult({.userId = 1001, .result = 0, .avsToken = 77, .reason = "ok"}));
    ASSERT_TRUE(c.peer.sendRecord(encodeOwnerReadyResult(0)));
    ASSERT_TRUE(c.peer.sendPushUrl("rtmp://127.0.0.1:1935/live/91001", 1));
    // In the order sent, since one TCP connection keeps it. The owner-ready result went through
    // the general record call, and it too must arrive wrapped.
    const std::vector<std::pair<uint16_t, nlohmann::json>> expected = {
        {5376, {{"uid", 1001}, {"res", 0}, {"avstoken", 77}, {"reason", "ok"}}},
        {5647, {{"ret", 0}}},
        {5649, {{"url", "rtmp://127.0.0.1:1935/live/91001"}, {"mid", 1}}},
    };
    for (const auto& [id, json] : expected) {
        auto inner = c.inner();
        ASSERT_TRUE(inner);
        EXPECT_EQ(recordId(*inner), id);
        const auto text = decodeJsonText(*inner);
        ASSERT_TRUE(text) << toHex(*inner);
        // Parsing with exceptions off gives a discarded value for bad text, which fails the
        // comparison instead of throwing. Objects are compared by content, so key order does not
        // matter.
        EXPECT_EQ(nlohmann::json::parse(*text, nullptr, false), json) << *text;
    }
}

Bytes randomPrime128()
{
    std::unique_ptr<BIGNUM, decltype(&BN_free)> p(BN_new(), BN_free);
    // An ordinary prime, not a "safe" one. OpenSSL sets the top bits of the requested length, so
    // the value lies above 2^127 and fills all 16 bytes, written lowest byte first.
    BN_generate_prime_ex(p.get(), 128, 0, nullptr, nullptr, nullptr);
    Bytes out(16);
    BN_bn2lebinpad(p.get(), out.data(), 16);
    return out;
}

TEST(RoomServerPeer, KeyAgreementAndEnvelope)
{
    Connected c;
    // The agreement waits for the client's records, so it runs on its own thread while this one
    // plays the client. The future is declared after the connection: should an ASSERT return
    // early, its destructor waits for the thread before the peer is destroyed.
    auto agreement = std::async(std::launch::async, [&] { return c.peer.runKeyAgreement(); });

    Bytes p = randomPrime128();
    ASSERT_TRUE(c.send(encodeKeyExchange({.stage = 1, .userId = 1001, .wordCount = 4, .value = p})));
    auto serverKey = c.inner();
    ASSERT_TRUE(serverKey);
    ByteReader r(*serverKey);
    EXPECT_EQ(r.u16(), 5508);
    EXPECT_EQ(r.i32(), 1);
    r.i64();
    r.u8();
    EXPECT_EQ(r.i32(), 4);
    ASSERT_EQ(r.i32(), 16);
    Bytes B = r.raw(16);
    ASSERT_TRUE(r.ok() && r.atEnd());

    // The client's secret exponent, lowest byte first. Its highest byte is not 0, so the exponent
    // uses the full 16-byte width.
    Bytes x(16, 0);
    x[0] = 0x35;
    x[5] = 0x99;
    x[15] = 0x12;
    // Diffie-Hellman with generator 5: the client sends A = 5^x mod p. The peer can finish only
    // after this second stage, so the result is fetched after the send.
    Bytes A = powModLe(Bytes{5}, x, p);
    ASSERT_TRUE(c.send(encodeKeyExchange({.stage = 2, .userId = 1001, .wordCount = 4, .value = A})));
    auto result = agreement.get();
    ASSERT_TRUE(result.ok()) << result.error;
    EXPECT_EQ(result.userId, 1001);
    EXPECT_EQ(result.modulus, p);
    // The client's side of the key, B^x mod p. It equals the peer's A^y, as both are 5^(xy) mod p.
    Bytes K = powModLe(B, x, p);
    EXPECT_EQ(result.key, K);
    EXPECT_EQ(c.peer.sessionKey(), K);

    Bytes balance = encodeBalance({.userId = 1001, .balance = 777, .value1 = 1, .value2 = 2});
    ASSERT_TRUE(c.peer.sendEnveloped(balance));
    auto envelope = c.inner();
    ASSERT_TRUE(envelope);
    ByteReader e(*envelope);
    EXPECT_EQ(e.u16(), 5509);
    int32_t length = e.i32();
    // Two AES blocks of 16 bytes: the record comes first and zeros fill what remains, so a
    // receiver has to take the record's length from its layout.
    EXPECT_EQ(length, 32);
    Bytes plain = aesEcbDecrypt(K, e.raw(static_cast<size_t>(length)));
    ASSERT_EQ(plain.size(), 32u);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(balance.size())), balance);
    EXPECT_TRUE(std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(balance.size()), plain.end(),
                            [](uint8_t b) { return b == 0; }));
}

TEST(RoomServerPeer, KeyAgreementRefusesBadClientValues)
{
    struct Case {
        const char* name;
        Bytes modulus;
        int64_t stage2User;
        bool sendsServerKey;
    };
    // The top bit is set, so this one passes for size and fails for not being prime.
    Bytes composite(16, 0xff);  // 2^128 - 1 = 3 * 5 * 17 * ...
    Bytes narrow = randomPrime128();
    // Byte 15 is the highest one; clearing its top bit brings the value below 2^127.
    narrow[15] &= 0x7f;
    const Case cases[] = {
        {"composite modulus", composite, 1001, false},
        {"modulus below 2^127", narrow, 1001, false},
        {"stage 2 for another user", randomPrime128(), 1002, true},
    };
    for (const auto& k : cases) {
        Connected c;
        auto agreement = std::async(std::launch::async, [&] { return c.peer.runKeyAgreement(Millis(2000)); });
        ASSERT_TRUE(c.send(encodeKeyExchange({.stage = 1, .userId = 1001, .wordCount = 4, .value = k.modulus})));
        // With a good modulus the peer sends its own value before it can see the second stage.
        // That frame must be read first, as the refusal comes later.
        if (k.sendsServerKey) {
            ASSERT_TRUE(c.inner()) << k.name;
            // 5^9 is 1953125, a proper value under the modulus; the user id 1002 against 1001 is
            // what the peer has to refuse.
            ASSERT_TRUE(c.send(encodeKeyExchange({.stage = 2, .userId = k.stage2User, .wordCount = 4,
                                                  .value = powModLe(Bytes{5}, Bytes{9}, k.modulus)})));
        }
        auto result = agreement.get();
        EXPECT_FALSE(result.ok()) << k.name;
        // A refused agreement leaves no key behind, and without a key an enveloped send fails
        // instead of going out in plain form.
        EXPECT_TRUE(c.peer.sessionKey().empty()) << k.name;
        EXPECT_FALSE(c.peer.sendEnveloped(toBytes("xx"))) << k.name;
    }
}

TEST(RoomServerPeer, KeepsEveryRecordAndHandsEachOutOnce)
{
    Connected c;
    for (int32_t room : {42, 42, 43})
        ASSERT_TRUE(c.send(encodeHeartbeat({.userId = 1001, .roomId = room})));
    // 9015 is record 5520, an id unlike the heartbeats', with three bytes of content. It is the
    // fourth send, hence sequence 3 below.
    ASSERT_TRUE(c.send(fromHex("9015 0102 03")));
    ASSERT_TRUE(c.peer.waitForRecordCount(rid::Heartbeat, 3));

    std::vector<int32_t> rooms;
    // Takes the oldest heartbeat not yet handed out and ends when none comes within 100 ms. The
    // equal rooms 42 and 42 stay two records.
    while (auto beat = c.peer.waitForRecord(rid::Heartbeat, Millis(100)))
        rooms.push_back(decodeHeartbeat(beat->bytes)->roomId);
    EXPECT_EQ(rooms, (std::vector<int32_t>{42, 42, 43}));

    auto other = c.peer.waitForRecord(5520);
    ASSERT_TRUE(other);
    EXPECT_EQ(toHex(other->bytes), "9015010203");
    EXPECT_EQ(other->sequence, 3);
    // Handing a record out does not remove it: the count and the list still hold the three
    // heartbeats and the other record.
    EXPECT_EQ(c.peer.recordCount(rid::Heartbeat), 3u);
    EXPECT_EQ(c.peer.records().size(), 4u);
    EXPECT_TRUE(c.peer.frameErrors().empty());

    c.peer.clearRecords();
    EXPECT_TRUE(c.peer.records().empty());
    EXPECT_FALSE(c.peer.waitForRecord(rid::Heartbeat, Millis(50)));
}

TEST(RoomServerPeer, CutsFramesSplitAndJoinedAnyhow)
{
    Connected c;
    Bytes stream;
    for (int i = 0; i < 3; ++i) {
        // Packed by hand, because the fixture's send writes one frame per call and this test needs
        // to choose where the writes are split.
        Bytes f = packCrsFrame(c.peer.cipher(), encodeHeartbeat({.userId = i, .roomId = 1}), static_cast<uint16_t>(i));
        stream.insert(stream.end(), f.begin(), f.end());
    }
    // One byte, then the rest of the first frame together with the others.
    ASSERT_TRUE(c.client.send(std::span(stream).first(1)));
    ASSERT_TRUE(c.client.send(std::span(stream).subspan(1)));
    ASSERT_TRUE(c.peer.waitForRecordCount(rid::Heartbeat, 3));
    EXPECT_TRUE(c.peer.frameErrors().empty());
}

TEST(RoomServerPeer, ReportsMalformedFramesFromTheClient)
{
    Connected c;
    Bytes bad = packCrsFrame(c.peer.cipher(), encodeHeartbeat({}), 0);
    // Inverting all bits is sure to change the byte, whatever the marker is.
    bad[bad.size() - 4] ^= 0xFF;  // end marker
    ASSERT_TRUE(c.client.send(bad));
    ASSERT_TRUE(c.peer.waitForFrameErrors(1));
    EXPECT_NE(c.peer.frameErrors()[0].find("end marker"), std::string::npos) << c.peer.frameErrors()[0];
    // The next good frame is read again.
    ASSERT_TRUE(c.send(encodeHeartbeat({.userId = 9, .roomId = 1})));
    EXPECT_TRUE(c.peer.waitForRecord(rid::Heartbeat));
}

TEST(RoomServerPeer, RawHooksSendBytesAsGiven)
{
    Connected c;
    // A body that is not a 5326 wrapper.
    ASSERT_TRUE(c.peer.sendBody(fromHex("1516 0000")));
    auto body = c.client.readCrsRecord(c.peer.cipher());
    ASSERT_TRUE(body);
    EXPECT_EQ(toHex(*body), "15160000");
    // A wrapper that claims more inner bytes than it has.
    ASSERT_TRUE(c.peer.sendBody(encodeWrapper(encodeHeartbeat({}), 0, uint16_t{10241})));
    body = c.client.readCrsRecord(c.peer.cipher());
    ASSERT_TRUE(body);
    EXPECT_EQ(toHex(std::span(*body).subspan(6, 2)), "0128");
    // A frame sent in two writes arrives whole.
    Bytes frame = c.peer.frame(encodeWrapper(toBytes("ab")));
    ASSERT_TRUE(c.peer.sendRaw(std::span(frame).first(5)));
    ASSERT_TRUE(c.peer.sendRaw(std::span(frame).subspan(5)));
    // Comparing the optional itself makes a missing frame a plain failure, with no access to an
    // empty value.
    EXPECT_EQ(c.inner(), toBytes("ab"));
}

TEST(RoomServerPeer, ClosesResetsAndReplacesConnections)
{
    {
        Connected c;
        EXPECT_TRUE(c.peer.isConnected());
        ASSERT_TRUE(c.peer.closeConnection());
        EXPECT_FALSE(c.peer.isConnected());
        EXPECT_TRUE(c.client.waitClosed());
        // With no connection left a send reports failure, and so does a second close.
        EXPECT_FALSE(c.peer.sendChat({}));
        EXPECT_FALSE(c.peer.closeConnection(Millis(100)));
    }
    {
        Connected c;
        ASSERT_TRUE(c.peer.resetConnection());
        EXPECT_TRUE(c.client.waitClosed());
    }
    {
        Connected c;
        PlainTestClient second(c.peer.port());
        // Waits for the second accepted connection, not just for any. The peer serves one client
        // at a time, so the newer connection closes the older.
        ASSERT_TRUE(c.peer.waitForConnection(kPeerWait, 2));
        EXPECT_TRUE(c.client.waitClosed());
        ASSERT_TRUE(second.send(packCrsFrame(c.peer.cipher(), encodeHeartbeat({}), 0)));
        auto beat = c.peer.waitForRecord(rid::Heartbeat);
        ASSERT_TRUE(beat);
        // Connections are numbered from 1, so a record tells which client sent it.
        EXPECT_EQ(beat->connection, 2);
    }
    {
        RoomServerPeer peer;
        // Has to be set before the client connects. A refused client is still accepted and
        // counted, then closed, so the wait succeeds although the peer never stays connected.
        peer.setRefuseConnections(true);
        PlainTestClient client(peer.port());
        EXPECT_TRUE(peer.waitForConnection());
        EXPECT_TRUE(client.waitClosed());
        EXPECT_FALSE(peer.isConnected());
        EXPECT_EQ(peer.connectionCount(), 1);
    }
}

TEST(RoomServerPeer, ClientCloseIsSeen)
{
    // Not the shared fixture, whose client lives as long as its peer: here the inner scope ends
    // the client first. The wait inside it makes sure there was a connection to lose.
    RoomServerPeer peer;
    {
        PlainTestClient client(peer.port());
        ASSERT_TRUE(peer.waitForConnection());
    }
    EXPECT_TRUE(peer.waitForDisconnect());
    EXPECT_FALSE(peer.isConnected());
}

} // namespace
} // namespace peers
