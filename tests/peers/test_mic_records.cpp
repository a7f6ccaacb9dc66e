// The mic records the room-server peer sends, byte for byte as the room
// protocol lays them out, and the client's requests it reads.
#include "peers/RoomMicRecords.h"
#include "peers/RoomRecords.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace peers {
namespace {

// Parsing the spaced text and printing it again gives the same form as toHex of a record, so
// expected bytes can be grouped by field.
std::string hex(std::string_view spaced) { return toHex(fromHex(spaced)); }

TEST(RoomMicRecords, BinaryLayouts)
{
    // Integers are little-endian: 5341 is 0x14dd and opens its record as dd14, and user 1001 is
    // 0x03e9, so its eight bytes start e903. In 5415, audio and video each have a presence byte,
    // and a 00 is followed directly by the next part. The last row leaves SpeakerVideo at its
    // defaults, so it also pins those: b001 is 432 and 0003 is 768.
    struct Case {
        const char* what;
        Bytes record;
        const char* expected;
    } cases[] = {
        {"5341: user, result int16", encodeApplyMicResult(1001, 0x0102), "dd14 e903000000000000 0201"},
        {"5348: count byte, ids", encodeMicQueue({1001, 7}), "e414 02 e903000000000000 0700000000000000"},
        {"5348: empty", encodeMicQueue({}), "e414 00"},
        {"5415: a free mic ends after its speaker id",
         encodeSpeakerList({{.micIndex = 2, .speakerId = 0}}), "2715 01 0000000000000000 02 0000000000000000"},
        {"5415: video only, right after its flags",
         encodeSpeakerList({{.micIndex = 1,
                             .speakerId = 7,
                             .audio = std::nullopt,
                             .video = SpeakerVideo{2, 15, 640, 480, 24, 9}}}),
         "2715 01 0000000000000000 01 0700000000000000 00 01 020f 8002 e001 1800 09000000"},
        {"5415: audio and video",
         encodeSpeakerList({{.destinationId = 5,
                             .micIndex = 2,
                             .speakerId = 1001,
                             .audio = SpeakerAudio{4, 44100, 64, 2, 16, 3},
                             .video = SpeakerVideo{}}}),
         "2715 01 0500000000000000 02 e903000000000000 01 04 44ac0000 4000 02 10 03000000"
         " 01 02 0f b001 0003 1800 00000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toHex(c.record), hex(c.expected)) << c.what;
}

TEST(RoomMicRecords, TheMicListInShortKeys)
{
    // The second mic sets sizeType, managerId and delay, which come back as v.s, ai and d. The
    // other values checked on it are not set here, so they pin what the encoder fills in by
    // itself.
    const Bytes record = encodeMicList({{.micIndex = 0}, {.micIndex = 2, .sizeType = 6, .managerId = 9, .delay = 42}}, 1, 2);
    ByteReader r(record);
    ASSERT_EQ(r.u16(), rid::MicListShort);
    const auto body = nlohmann::json::parse(r.text());
    ASSERT_TRUE(r.ok() && r.atEnd());
    EXPECT_EQ(body["mn"], 2);
    EXPECT_EQ(body["sr"], 1);
    EXPECT_EQ(body["s"], 2);
    EXPECT_EQ(body["v"], 3);
    const auto& mic = body["min"][1];
    EXPECT_EQ(mic["m"], 2);
    EXPECT_EQ(mic["s"], 1);
    EXPECT_EQ(mic["v"]["s"], 6);
    EXPECT_EQ(mic["a"]["c"], 4);
    EXPECT_EQ(mic["a"]["s"], 44100);
    EXPECT_EQ(mic["ai"], 9);
    EXPECT_EQ(mic["d"], 42);
    EXPECT_EQ(mic["u"], 5);
    EXPECT_EQ(mic["at"], 10);
}

TEST(RoomMicRecords, TheClientsRequestsOfOneUserId)
{
    // A request is exactly ten bytes, a two-byte id and an eight-byte user id. The nine-byte and
    // eleven-byte forms below must both give no value.
    const Bytes apply = fromHex("dc14 e903000000000000");
    EXPECT_EQ(decodeUserOnly(apply, rid::ApplyMic), 1001);
    EXPECT_FALSE(decodeUserOnly(apply, rid::StopSpeak)) << "another record";
    EXPECT_EQ(decodeUserOnly(fromHex("e314 0700000000000000"), rid::StopSpeak), 7);
    EXPECT_FALSE(decodeUserOnly(fromHex("dc14 e9030000000000"), rid::ApplyMic)) << "short";
    EXPECT_FALSE(decodeUserOnly(fromHex("dc14 e903000000000000 00"), rid::ApplyMic)) << "trailing byte";
}

} // namespace
} // namespace peers
