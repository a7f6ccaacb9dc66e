/*
 * Checks two packet framers as round trips and against hand-built bytes. One wraps a record in
 * markers, a length at both ends, a running sequence number and a Blowfish body; the other puts a
 * big-endian total, two zero bytes and an end byte around a plain payload. Small helpers run one
 * pack or unpack on fresh buffers and return the result code with the outputs, so most tests are
 * tables of input and expected code. A positive pack result is the frame length; unpacking gives 1
 * for a frame, 0 for more bytes needed and a negative code for a refusal.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "RoomKernel/base/pack/NetPack/CBlowfish.h"
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"
#include "RoomKernel/base/pack/NetPack/CNetPackMPS.h"

namespace {

// Bytes count up from 1 and wrap from 255 to 0, so a lost or shifted byte shows up in a
// comparison.
std::vector<uint8_t> Record(size_t len)
{
    std::vector<uint8_t> r(len);
    std::iota(r.begin(), r.end(), uint8_t(1));
    return r;
}

// Low byte first: F0 09 reads as 0x09F0 = 2544. There is no bounds check, so off + 1 must lie
// inside f.
uint16_t LE16(const std::vector<uint8_t>& f, size_t off) { return uint16_t(f[off] | f[off + 1] << 8); }

// Packs into a buffer of the socket's size (2560 bytes) unless told otherwise.
struct Packed {
    int32_t result;
    // Goes in as the room in the buffer and holds the frame length after a successful pack.
    int32_t capacity;
    // Just the frame on success, but the whole buffer after an error, so a test can look for stray
    // writes.
    std::vector<uint8_t> frame;
};

Packed PackCrs(CNetPackCRS& pack, const std::vector<uint8_t>& record, int32_t capacity = DEF_MAX_BUFFER_LEN)
{
    // The 16 bytes past the stated capacity carry the same 0xAA fill, so a refused pack that
    // writes beyond its limit is noticed too.
    std::vector<uint8_t> out(size_t(capacity) + 16, 0xAA);
    Packed p { 0, capacity, {} };
    p.result = pack.Pack(record.data(), int32_t(record.size()), out.data(), p.capacity);
    if (p.result > 0) p.frame.assign(out.begin(), out.begin() + p.result);
    else p.frame = out;
    return p;
}

TEST(CNetPackCRS, PackSizesTable)
{
    // The body is the record plus a two-byte length, rounded up to a multiple of 8, and the frame
    // adds 13. For 7 bytes: 9 becomes 16, and the frame is 29.
    const struct {
        size_t record;
        int32_t result;  // frame length or error
        int32_t n;       // body length when packed
    } cases[] = {
        { 0, 21, 8 },        // an empty record still carries its length
        { 6, 21, 8 },        // L + 2 = 8: no padding
        { 7, 29, 16 },
        { 2542, 2557, 2544 },  // the largest record a 2560-byte frame buffer holds
        { 2543, -2, 0 },       // N = 2552, frame 2565 > 2560
        { 2558, -2, 0 },       // N = 2560, frame 2573
        { 2559, -1, 0 },       // N would exceed 2560
        { 2561, -1, 0 },
    };
    CNetPackCRS pack;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const Packed p = PackCrs(pack, Record(c.record));
        EXPECT_EQ(p.result, c.result);
        if (c.result > 0) {
            EXPECT_EQ(p.capacity, c.result);
            EXPECT_EQ(LE16(p.frame, 3), c.n);
            EXPECT_EQ(c.n + 13, c.result);
        } else {
            // On an error neither the buffer nor the capacity changes.
            EXPECT_EQ(p.capacity, DEF_MAX_BUFFER_LEN);
            EXPECT_TRUE(std::all_of(p.frame.begin(), p.frame.end(), [](uint8_t b) { return b == 0xAA; }));
        }
    }
}

TEST(CNetPackCRS, RecordLongerThanCapacityIsRefused)
{
    CNetPackCRS pack;
    EXPECT_EQ(PackCrs(pack, Record(20), 19).result, -1);
    // 20 + 2 = 22 is padded to 24, and 24 + 13 = 37, so a capacity of 36 is one byte short.
    EXPECT_EQ(PackCrs(pack, Record(20), 36).result, -2);  // fits as a record, not as a frame
    EXPECT_EQ(PackCrs(pack, Record(20), 37).result, 37);
}

TEST(CNetPackCRS, FrameLayoutAndEncipheredBody)
{
    CNetPackCRS pack;
    const auto record = Record(30);
    const Packed p = PackCrs(pack, record);
    // 30 + 2 is already a multiple of 8, so the body fills bytes 8 to 39 and the trailer starts at
    // 40.
    ASSERT_EQ(p.result, 32 + 13);
    const auto& f = p.frame;
    EXPECT_EQ(std::vector<uint8_t>(f.begin(), f.begin() + 3), (std::vector<uint8_t> { 1, 2, 3 }));
    EXPECT_EQ(LE16(f, 3), 32);
    EXPECT_EQ(f[5], 0x01);
    EXPECT_EQ(LE16(f, 6), 0);  // first frame of a new packer
    EXPECT_EQ(std::vector<uint8_t>(f.begin() + 40, f.begin() + 43), (std::vector<uint8_t> { 4, 5, 6 }));
    EXPECT_EQ(LE16(f, 43), 32);

    const CBlowfish bf;
    uint8_t body[32];
    uint16_t n = 0;
    ASSERT_EQ(bf.Encrypt(record.data(), record.size(), body, sizeof(body), n), 1);
    EXPECT_EQ(std::memcmp(body, f.data() + 8, 32), 0);
}

TEST(CNetPackCRS, SequenceCountsUpAndWrapsAfter65535)
{
    CNetPackCRS pack;
    const auto record = Record(6);
    // One packer must serve the whole loop, because the counter lives in it. The loop covers 0 to
    // 65534, which leaves the last value and the wrap to the lines below.
    for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(LE16(PackCrs(pack, record).frame, 6), i);
    EXPECT_EQ(LE16(PackCrs(pack, record).frame, 6), 65535);
    EXPECT_EQ(LE16(PackCrs(pack, record).frame, 6), 0);
    EXPECT_EQ(LE16(PackCrs(pack, record).frame, 6), 1);
    // A refused record takes no number.
    EXPECT_EQ(PackCrs(pack, Record(2559)).result, -1);
    EXPECT_EQ(LE16(PackCrs(pack, record).frame, 6), 2);
}

struct Unpacked {
    int32_t result;
    std::vector<uint8_t> body;
    int32_t frameLen;
};

Unpacked UnpackCrs(CNetPackCRS& pack, const std::vector<uint8_t>& data, int32_t capacity = DEF_MAX_BUFFER_LEN)
{
    std::vector<uint8_t> body(size_t(capacity) + 1);
    int32_t bodyLen = capacity;
    int32_t frameLen = -1;
    // Initialisers in braces run left to right, so frameLen is copied only after Unpack has set
    // it. Moving it ahead of the call would always yield -1.
    Unpacked u { pack.Unpack(data.data(), int32_t(data.size()), body.data(), bodyLen, frameLen), {}, frameLen };
    // bodyLen enters as capacity and returns as the record's own length, without the length prefix
    // or padding: 30 for a body of 32.
    if (u.result == 1) u.body.assign(body.begin(), body.begin() + bodyLen);
    return u;
}

TEST(CNetPackCRS, UnpackTable)
{
    CNetPackCRS pack;
    const auto record = Record(30);
    const auto frame = PackCrs(pack, record).frame;  // N = 32, 45 bytes
    // Each case edits its own copy of the good frame, so exactly one thing is wrong and the code
    // can be tied to it.
    auto with = [&](auto change) {
        auto f = frame;
        change(f);
        return f;
    };
    // 45 + 10 bytes: the reported frame length must still be 45, since a caller uses it to find
    // where the next frame begins.
    auto nextFramesHead = frame;
    nextFramesHead.insert(nextFramesHead.end(), frame.begin(), frame.begin() + 10);

    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int32_t result;
    } cases[] = {
        { "12 bytes", std::vector<uint8_t>(frame.begin(), frame.begin() + 12), 0 },
        { "one byte short", std::vector<uint8_t>(frame.begin(), frame.end() - 1), 0 },
        { "whole frame", frame, 1 },
        { "frame then part of the next", nextFramesHead, 1 },
        { "bad start marker", with([](auto& f) { f[1] = 9; }), -3 },
        { "bad end marker", with([](auto& f) { f[41] = 9; }), -5 },
        { "trailing length differs", with([](auto& f) { f[43] = 40; }), -6 },
        { "sequence byte and 0x01 are not checked", with([](auto& f) { f[5] = 7; f[6] = 0x55; }), 1 },
        { "body of garbage", with([](auto& f) { for (int i = 8; i < 40; ++i) f[i] = uint8_t(i * 37); }), -7 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Unpacked u = UnpackCrs(pack, c.data);
        EXPECT_EQ(u.result, c.result);
        if (c.result == 1) {
            EXPECT_EQ(u.body, record);
            EXPECT_EQ(u.frameLen, 45);
        }
    }
}

// A frame around a body of any length N, the bytes of the body made by
// enciphering a plain block that declares the given plain length.
std::vector<uint8_t> FrameWithBody(uint16_t n, uint16_t plainLen, uint16_t trailingN)
{
    std::vector<uint8_t> f = { 1, 2, 3, uint8_t(n), uint8_t(n >> 8), 1, 0, 0 };
    std::vector<uint8_t> body(n, 0);
    if (n >= 8) {
        const CBlowfish bf;
        // Read as little-endian words, the plain block starts with the two-byte length and is zero
        // after it. Only this first block is enciphered; the rest of the body stays zero, so
        // callers check the result code and not the contents.
        uint32_t l = plainLen, r = 0;
        bf.EncipherBlock(l, r);
        for (int i = 0; i < 4; ++i) {
            body[i] = uint8_t(l >> (8 * i));
            body[4 + i] = uint8_t(r >> (8 * i));
        }
    }
    f.insert(f.end(), body.begin(), body.end());
    f.insert(f.end(), { 4, 5, 6, uint8_t(trailingN), uint8_t(trailingN >> 8) });
    return f;
}

TEST(CNetPackCRS, UnpackRefusesBodiesThatCannotBeCarried)
{
    CNetPackCRS pack;
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(0, 0, 0)).result, -7);
    // The declared length 0 would fit, so it is the size, not a multiple of 8, that gets this body
    // refused.
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(12, 0, 12)).result, -7);
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(8, 7, 8)).result, -7);  // L above N - 2
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(8, 6, 8)).result, 1);
    // N above the body capacity is refused at once, not waited for.
    const auto big = FrameWithBody(2568, 4, 2568);
    // 13 of 2581 bytes are present, yet the answer is -4 and not 0: the size in the header decides
    // before completeness does.
    EXPECT_EQ(UnpackCrs(pack, std::vector<uint8_t>(big.begin(), big.begin() + 13)).result, -4);
    EXPECT_EQ(UnpackCrs(pack, big).result, -4);
    const auto fits = FrameWithBody(64, 40, 64);
    // Capacity is measured against the body of 64, not the record of 40 that would come out of it.
    EXPECT_EQ(UnpackCrs(pack, fits, 63).result, -4);
    EXPECT_EQ(UnpackCrs(pack, fits, 64).result, 1);
    // Unpacking takes bodies up to 2560, more than the 2544 that packing can fit into a 2560-byte
    // frame buffer.
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(2560, 2558, 2560)).result, 1);
}

TEST(CNetPackCRS, BodyWithTrailingLengthDifferentIsRefusedEvenThoughItDeciphered)
{
    CNetPackCRS pack;
    // A length of 10 fits a body of 16, so the trailing 24 is the only mismatch.
    EXPECT_EQ(UnpackCrs(pack, FrameWithBody(16, 10, 24)).result, -6);
}

TEST(CNetPackMPS, PackLayoutAndLimits)
{
    CNetPackMPS pack;
    uint8_t out[2600];
    int32_t cap = sizeof(out);
    // A null payload is accepted with length 0, and the frame is then just its six bytes of
    // overhead.
    EXPECT_EQ(pack.Pack(nullptr, 0, out, cap), 6);
    EXPECT_EQ(cap, 6);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 6), (std::vector<uint8_t> { 3, 0, 6, 0, 0, 7 }));

    const auto payload = Record(300);
    cap = sizeof(out);
    ASSERT_EQ(pack.Pack(payload.data(), 300, out, cap), 306);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(out[1], 0x01);  // 306 big-endian
    EXPECT_EQ(out[2], 0x32);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0);
    EXPECT_EQ(std::memcmp(out + 5, payload.data(), 300), 0);
    EXPECT_EQ(out[305], 7);

    const auto tooLong = Record(2561);
    cap = sizeof(out);
    // The 2567-byte frame would fit in the 2600-byte buffer, so it is the 2560-byte payload limit
    // that refuses it.
    EXPECT_EQ(pack.Pack(tooLong.data(), 2561, out, cap), -1);
    // One byte less than the 306 needed; a refusal must leave cap as it was.
    cap = 305;
    EXPECT_EQ(pack.Pack(payload.data(), 300, out, cap), -1);
    EXPECT_EQ(cap, 305);
}

TEST(CNetPackMPS, UnpackTable)
{
    CNetPackMPS pack;
    const auto payload = Record(20);
    std::vector<uint8_t> frame(26);
    int32_t cap = 26;
    ASSERT_EQ(pack.Pack(payload.data(), 20, frame.data(), cap), 26);
    auto frameThenMore = frame;
    frameThenMore.insert(frameThenMore.end(), { 3, 0 });
    auto longPayload = std::vector<uint8_t> { 3, 0x0A, 0x07, 0, 0 };  // T = 2567, payload 2561
    // Filled to its full declared size with a valid end byte, so neither missing data nor a bad
    // marker can explain the refusal.
    longPayload.resize(2567, 0);
    longPayload.back() = 7;

    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int32_t result;
        int32_t payloadLen;
    } cases[] = {
        { "empty", {}, 0, 0 },
        { "two bytes", { 3, 0 }, 0, 0 },
        { "wrong first byte", { 4, 0, 6, 0, 0, 7 }, -3, 0 },
        { "T = 6 carries an empty payload", { 3, 0, 6, 0, 0, 7 }, 1, 0 },
        { "T below 6", { 3, 0, 5, 0, 0 }, -4, 0 },
        { "payload over 2560", longPayload, -4, 0 },
        { "short of T", std::vector<uint8_t>(frame.begin(), frame.end() - 1), 0, 0 },
        { "bad end marker", { 3, 0, 7, 0, 0, 9, 8 }, -5, 0 },
        { "frame then more", frameThenMore, 1, 20 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[DEF_MAX_BUFFER_LEN];
        // Set anew for each case because Unpack replaces the capacity with the payload length.
        int32_t outLen = sizeof(out);
        int32_t frameLen = -1;
        EXPECT_EQ(pack.Unpack(c.data.data(), int32_t(c.data.size()), out, outLen, frameLen), c.result);
        if (c.result == 1) {
            EXPECT_EQ(outLen, c.payloadLen);
            EXPECT_EQ(frameLen, c.payloadLen + 6);
            EXPECT_EQ(std::memcmp(out, c.data.data() + 5, size_t(c.payloadLen)), 0);
        }
    }
}

} // namespace
