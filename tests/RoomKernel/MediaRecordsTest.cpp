/*
 * Checks how the room's media records are read from and written to little-endian bytes that begin
 * with a two-byte record id. Received records go through a table in which each case pairs hex
 * bytes with a function that unpacks and inspects them; requests are packed and compared as hex
 * text. The cases dwell on layouts whose later fields move when a flag or an id leaves a part out,
 * and on input that ends before its count or its fields do.
 */
#include <gtest/gtest.h>

#include <string>

#include "RoomKernel/records/MediaRecords.h"
#include "RoomRecordBytes.h"

using namespace recordhex;

namespace {

// Audio 1, 44100 Hz, 64 kbit/s, 2 channels, 16 bits; video 7, size 3,
// 500000 bandwidth, 25 frames.
const char* const kAudioConfig = "01 44 ac 00 00 40 00 02 10";
// The bandwidth 500000 is 0x0007a120 and so travels as 20 a1 07 00.
const char* const kVideoConfig = "07 03 20 a1 07 00 19";
// Mic state 1 and time 60 in two bytes each, manager id 42 in eight, speaking time 5 in four: 16
// bytes that close a full mic item.
const char* const kMicTail = "01 00 3c 00 2a 00 00 00 00 00 00 00 05 00 00 00";

// Unpack must return 1 in every case, also for the lists with too large a count and the record
// that ends early: short input here gives fewer items or zeros, not a failure.
TEST(MediaRecords, DecodeTable)
{
    const DecodeCase cases[] = {
        { "5413: a kind-2 item is two bytes, the next item follows",
          H("25 15 | 02 00 | 02 01 | 00 02 01") + H(kAudioConfig) + H(kVideoConfig) + H(kMicTail),
          [](const Bytes& b) {
              // The id 5413 is 0x1525, hence the leading 25 15. The first item is only kind 2 and
              // mic 1; reading a full item there would swallow the second one, which starts at 00
              // 02 01.
              STRU_CRS_CL_MIC_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.wCount, 2);
              ASSERT_EQ(r.items.size(), 2u);
              EXPECT_EQ(r.items[0].byKind, 2);
              EXPECT_EQ(r.items[0].byMicIndex, 1);
              // No state was sent for this item, so the field has to read as 0 and not as leftover
              // memory.
              EXPECT_EQ(r.items[0].wMicState, 0);
              const auto& m = r.items[1];
              EXPECT_EQ(m.byMicIndex, 2);
              EXPECT_EQ(m.bySupportVideo, 1);
              EXPECT_EQ(m.oAudio.iSampleRate, 44100);
              EXPECT_EQ(m.oAudio.wKbps, 64);
              EXPECT_EQ(m.oAudio.byChannels, 2);
              EXPECT_EQ(m.oAudio.byBits, 16);
              EXPECT_EQ(m.oVideo.byCodec, 7);
              EXPECT_EQ(m.oVideo.bySize, 3);
              EXPECT_EQ(m.oVideo.iBandwidth, 500000u);
              EXPECT_EQ(m.oVideo.byFps, 25);
              EXPECT_EQ(m.wMicState, 1);
              EXPECT_EQ(m.wTimeLen, 60);
              EXPECT_EQ(m.i64ManagerId, 42);
              EXPECT_EQ(m.iSpeakTime, 5);
          } },
        { "5413: without video the mic state follows the audio",
          H("25 15 | 01 00 | 00 03 00") + H(kAudioConfig) + H(kMicTail),
          [](const Bytes& b) {
              STRU_CRS_CL_MIC_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.items.size(), 1u);
              // The item's third byte, the video flag, is 0, so the seven video bytes are absent
              // and the video fields stay zero while the tail is read straight after the audio.
              EXPECT_EQ(r.items[0].oVideo.iBandwidth, 0u);
              EXPECT_EQ(r.items[0].wMicState, 1);
              EXPECT_EQ(r.items[0].i64ManagerId, 42);
          } },
        { "5413: a count far beyond the bytes allocates only what they can hold",
          H("25 15 | ff ff | 02 01 | 02 02"),
          [](const Bytes& b) {
              STRU_CRS_CL_MIC_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              // The count says 65535, but the four bytes left hold two kind-2 items. The count is
              // lowered to 2 as well, so it agrees with the vector's size.
              EXPECT_EQ(r.items.size(), 2u);
              EXPECT_EQ(r.wCount, 2);
          } },
        { "5415: a speaker without audio has the video right after its flags",
          H("27 15 | 01 | 00 00 00 00 00 00 00 00 | 01 | 07 00 00 00 00 00 00 00 | 00 | 01"
            "| 02 0f 80 02 e0 01 18 00 09 00 00 00"),
          [](const Bytes& b) {
              // An item is target user (8 bytes), mic index, speaker id (8 bytes), audio flag,
              // audio if flagged, video flag, video if flagged. Here both flags stand side by side
              // as 00 01, and the width 80 02 is 0x0280 = 640.
              STRU_CL_CRS_SPEAKER_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.items.size(), 1u);
              const auto& s = r.items[0];
              EXPECT_EQ(s.byMicIndex, 1);
              EXPECT_EQ(s.i64SpeakerId, 7);
              EXPECT_EQ(s.byHasAudio, 0);
              EXPECT_EQ(s.byHasVideo, 1);
              EXPECT_EQ(s.oVideo.byCodec, 2);
              EXPECT_EQ(s.oVideo.byFrameRate, 15);
              EXPECT_EQ(s.oVideo.wWidth, 640);
              EXPECT_EQ(s.oVideo.wHeight, 480);
              EXPECT_EQ(s.oVideo.wBitCount, 24);
              EXPECT_EQ(s.oVideo.iChannelId, 9u);
          } },
        { "5415: a speaker id of 0 ends the item",
          H("27 15 | 02 | 05 00 00 00 00 00 00 00 | 03 | 00 00 00 00 00 00 00 00"
            "| 00 00 00 00 00 00 00 00 | 04 | 08 00 00 00 00 00 00 00 | 01 | 01 80 3e 00 00 20 00 01 10 03 00 00 00 | 00"),
          [](const Bytes& b) {
              STRU_CL_CRS_SPEAKER_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.items.size(), 2u);
              // With speaker id 0 the item stops after 8 + 1 + 8 = 17 bytes, without any flags.
              // Looking for flags here would eat the start of the next item, whose mic index 4 and
              // speaker 8 prove the position.
              EXPECT_EQ(r.items[0].i64DstUserId, 5);
              EXPECT_EQ(r.items[0].i64SpeakerId, 0);
              EXPECT_EQ(r.items[1].byMicIndex, 4);
              EXPECT_EQ(r.items[1].i64SpeakerId, 8);
              EXPECT_EQ(r.items[1].oAudio.iSampleRate, 16000);
              EXPECT_EQ(r.items[1].oAudio.iChannelId, 3u);
              EXPECT_EQ(r.items[1].byHasVideo, 0);
          } },
        { "5341: the result's low byte",
          H("dd 14 | 09 00 00 00 00 00 00 00 | 02 01"),
          [](const Bytes& b) {
              STRU_CRS_CL_APPLY_MIC_RS_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.i64UserId, 9);
              // The bytes 02 01 make the short 0x0102; the result is its low byte, 2, so comparing
              // the whole field would miss it.
              EXPECT_EQ(uint8_t(r.sResult), 2);
          } },
        { "5348: ids, capped by the bytes",
          H("e4 14 | 05 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_MIC_ORDER_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              // Five ids are announced, but the 16 bytes that follow hold two of eight bytes each.
              ASSERT_EQ(r.userIds.size(), 2u);
              EXPECT_EQ(r.userIds[1], 2);
          } },
        { "5541: an empty list keeps its type",
          H("a5 15 | 03 00 00 00 | 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_AVS_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.iType, 3);
              EXPECT_EQ(r.wCount, 0);
              EXPECT_TRUE(r.items.empty());
          } },
        { "5541: one media server",
          H("a5 15 | 01 00 00 00 | 01 00 | 04 00 61 76 73 31 | 0a 00 00 7f | 50 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_AVS_LIST_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              ASSERT_EQ(r.items.size(), 1u);
              EXPECT_STREQ(r.items[0].szName, "avs1");
              // The address is read as a little-endian number, so the bytes 0a 00 00 7f become
              // 0x7f00000a. The name before it has a two-byte length and no terminator on the
              // wire.
              EXPECT_EQ(r.items[0].iIp, 0x7f00000au);
              EXPECT_EQ(r.items[0].wPort, 80);
          } },
        { "5419: user, type, mic, target",
          H("2b 15 | 01 00 00 00 00 00 00 00 | 03 01 | 02 | 04 00 00 00 00 00 00 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_MIC_MANAGED_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.i64UserId, 1);
              // The type is one two-byte field, 03 01, and not two separate bytes.
              EXPECT_EQ(r.sType, 0x0103);
              EXPECT_EQ(r.byMicIndex, 2);
              EXPECT_EQ(r.i64TargetUserId, 4);
          } },
        { "5354: minutes then mic index",
          H("ea 14 | 06 00 00 00 00 00 00 00 | 0a | 01"),
          [](const Bytes& b) {
              STRU_CRS_CL_MIC_TIME_CHANGED_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.byMinutes, 10);
              EXPECT_EQ(r.byMicIndex, 1);
          } },
        { "5563: an early end reads zeros",
          H("bb 15 | 01 00 00 00 00 00 00 00 | 02 00 00 00 00 00 00 00 | 03"),
          [](const Bytes& b) {
              STRU_CRS_CL_APPLY_WATCH_VIP_RS_ID r;
              ASSERT_EQ(Unpack(r, b), 1);
              EXPECT_EQ(r.i64SpeakerId, 2);
              EXPECT_EQ(r.byMicIndex, 3);
              // The bytes stop after the mic index; the result reads as 0 and Unpack still returns
              // 1, so a missing result cannot be told from a sent 0.
              EXPECT_EQ(r.byResult, 0);
          } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An ASSERT that fails inside a case returns from that case's function only, so the
        // remaining cases still run.
        c.check(c.bytes);
    }
}

// Expected bytes are passed through the same Hex as the packed ones, so the bars and spaces in the
// text do not matter and a mismatch prints readably.
TEST(MediaRecords, RequestLayouts)
{
    STRU_CL_CRS_MANAGE_MIC_ID manage {};
    manage.i64UserId = 1;
    // A negative type shows the two's complement form: -2 is 0xfffe, sent as fe ff.
    manage.sType = -2;
    manage.i64TargetUserId = 3;
    manage.byMicIndex = 4;
    // 8 + 2 + 8 + 1 field bytes after the id.
    EXPECT_EQ(Hex(Pack(manage)), Hex(H("2a 15 | 01 00 00 00 00 00 00 00 | fe ff | 03 00 00 00 00 00 00 00 | 04")));

    STRU_CL_CRS_MEDIA_REQUEST_5411_ID request {};
    request.i64Value = 0x1122;
    EXPECT_EQ(Hex(Pack(request)), Hex(H("23 15 | 22 11 00 00 00 00 00 00")));

    // Each field has its own value, so two swapped fields would show.
    STRU_CL_CRS_MIC_STATE_ID state {};
    state.i64UserId = 1;
    state.byMicIndex = 2;
    state.sType = 3;
    state.sState = 4;
    EXPECT_EQ(Hex(Pack(state)), Hex(H("2c 15 | 01 00 00 00 00 00 00 00 | 02 | 03 00 | 04 00")));

    STRU_CL_CRS_SPEAKER_LIST_ID speakers {};
    // The count is a field of its own beside the vector; the test sets both to 1 to keep them in
    // step.
    speakers.byCount = 1;
    speakers.items.resize(1);
    speakers.items[0].i64SpeakerId = 7;
    speakers.items[0].byMicIndex = 1;
    speakers.items[0].byHasAudio = 0;
    speakers.items[0].oAudio.iSampleRate = 99;  // not sent: no audio
    speakers.items[0].byHasVideo = 1;
    speakers.items[0].oVideo = { 2, 15, 640, 480, 24, 9 };
    // These are the same bytes as in the first 5415 decode case, so both directions are held to
    // one layout.
    EXPECT_EQ(Hex(Pack(speakers)), Hex(H("27 15 | 01 | 00 00 00 00 00 00 00 00 | 01 | 07 00 00 00 00 00 00 00 | 00 | 01"
                                         "| 02 0f 80 02 e0 01 18 00 09 00 00 00")));
}

} // namespace
