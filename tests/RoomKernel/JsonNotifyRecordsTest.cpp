/*
 * Decodes hand-made notification records whose body is JSON text and checks the fields that come
 * out, then checks where the kernel's log lines go. Each record is built as a 4-byte header and a
 * text, and handed to the matching structure's Unpack call. A result of 1 means decoded, 0 too
 * short for the header, and -1 text that was refused. Most shapes are covered by a table whose
 * rows carry their own check, while the offline gift and the mic lists reuse one structure across
 * calls to show that old values do not linger. The log test installs a process-wide sink and has
 * to remove it again.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "RoomKernel/CKernelSetting.h"
#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RecordHex.h"

using namespace recordhex;

namespace {

// id, uint16 length, the JSON text.
Bytes Json(uint16_t id, std::string_view text) { return LE(id, 2) + LE(text.size(), 2) + Str(text); }

// Passes the real byte count, so a record cut short is seen as short. The result is returned
// untouched because the tests tell 0 from -1.
template <class R>
int32_t UnpackJson(R& record, const Bytes& bytes)
{
    return record.Unpack(bytes.data(), int32_t(bytes.size()));
}

// Each row decodes into a different structure, so the check is a function that declares its own
// record. An ASSERT inside it ends only that function, and the loop goes on to the next row.
struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(const Bytes&)> check;
};

TEST(JsonNotifyRecords, DecodeTable)
{
    const Case cases[] = {
        { "5647 ret 5", Json(5647, R"({"ret":5})"),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.iResult, 5);
          } },
        { "5647 empty object", Json(5647, "{}"),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              // A missing "ret" reads as -1, so it cannot be mistaken for a result of 0 sent by
              // the server.
              EXPECT_EQ(r.iResult, -1);
          } },
        { "5647 not JSON", Json(5647, R"({"ret":)"),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              // The header is complete and its length correct; only the text is cut off, hence -1
              // and not 0.
              EXPECT_EQ(UnpackJson(r, b), -1);
          } },
        // Pushed by a hostile server: refused before it is built.
        { "5647 nested past 64 levels", Json(5647, std::string(65, '[') + std::string(65, ']')),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              EXPECT_EQ(UnpackJson(r, b), -1);
          } },
        { "5647 a member 63 levels deep is still read", Json(5647, R"({"ret":3,"x":)" + std::string(62, '[') + std::string(62, ']') + "}"),
          [](const Bytes& b) {
              // The outer object is one level and the 62 arrays make 63, so this stays within the
              // limit that the 65 levels above exceed.
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.iResult, 3);
          } },
        { "shorter than 4 bytes", H("8f 16 00"),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              // Three bytes cannot hold the 4-byte header. That is reported as 0, apart from the
              // -1 for bad text.
              EXPECT_EQ(UnpackJson(r, b), 0);
          } },
        { "a terminating zero and bytes after the object", Json(5647, R"({"ret":7})") + H("00 ff ff"),
          [](const Bytes& b) {
              STRU_CRS_CL_OWNER_READY_RS_JSON r;
              // The three extra bytes are counted in the header's length, so the parser is given
              // them and has to stop at the end of the object.
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.iResult, 7);
          } },
        { "5645 keys ignore case, ids above 2^53 are exact", Json(5645, R"({"UID":9007199254740993,"m":1})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIKE_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              // This is 2^53 + 1. Passing through a double would turn it into 9007199254740992, so
              // the id has to be read as an integer.
              EXPECT_EQ(r.i64UserId, 9007199254740993);
          } },
        { "5655 defaults", Json(5655, R"({"uid":8,"name":"lee","level":4,"exp":123456789012})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LEVEL_EXP_CHANGE_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.i64UserId, 8);
              EXPECT_STREQ(r.szName, "lee");
              // The text has no members for these three, so they show the defaults: 1, 1 and 0.
              EXPECT_EQ(r.sType, 1);
              EXPECT_EQ(r.iBase, 1);
              EXPECT_EQ(r.sEffect, 0);
              EXPECT_EQ(r.iLevel, 4);
              // Too large for 32 bits, so a narrower read on the way would show here.
              EXPECT_EQ(r.i64Exp, 123456789012);
          } },
        { "5652 empty list", Json(5652, R"({"ulist":[]})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIVE_USER_LIST_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_TRUE(r.users.empty());
          } },
        { "5652 without a list", Json(5652, R"({"other":1})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIVE_USER_LIST_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              // A missing list is treated like an empty one: success with no users, not a failure.
              EXPECT_TRUE(r.users.empty());
          } },
        { "5652 robot only when 1",
          Json(5652, R"({"ulist":[{"uid":1,"robot":2,"name":"a","pnum":3,"pl1":4,"pl2":5,"hl1":6,"hl2":7,"state":8,"power":9,"lgsource":11,"sex":1},)"
                     R"({"uid":2,"robot":1},{"uid":3,"robot":true},{"uid":4,"robot":false},5]})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIVE_USER_LIST_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              // The bare 5 at the end of the list still takes a place, so positions in the result
              // match positions in the text.
              ASSERT_EQ(r.users.size(), 5u);
              const auto& u = r.users[0];
              // "robot" is 2 here. Only 1 and true count as a robot; other nonzero numbers do not.
              EXPECT_FALSE(u.bRobot);
              EXPECT_STREQ(u.szName, "a");
              EXPECT_EQ(u.sPhotoNumber, 3);
              EXPECT_EQ(u.iUserLevelBase, 4);
              // Comes from "hl2", while iUserLevelBase above comes from "pl1". The text gives
              // "pl2" and "hl1" the values 5 and 6, so a mix-up would show.
              EXPECT_EQ(u.iAnchorLevel, 7);
              EXPECT_EQ(u.iState, 8);
              EXPECT_EQ(u.iPower, 9);
              EXPECT_EQ(u.iLoginSource, 11);
              EXPECT_EQ(u.sSex, 1);
              EXPECT_TRUE(r.users[1].bRobot);
              EXPECT_TRUE(r.users[2].bRobot);
              EXPECT_FALSE(r.users[3].bRobot);
              EXPECT_EQ(r.users[4].i64UserId, 0);  // not an object: all defaults
          } },
        { "5653 one user at the top level", Json(5653, R"({"uid":12,"name":"","pnum":2})"),
          [](const Bytes& b) {
              // The user's members sit directly in the outer object, with no list or inner object
              // around them.
              STRU_CRS_CL_LIVE_USER_ENTER_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.user.i64UserId, 12);
              EXPECT_STREQ(r.user.szName, "");
              EXPECT_EQ(r.user.sPhotoNumber, 2);
          } },
        { "5644 a number where a text belongs", Json(5644, R"({"audience":"12","m":34,"relation":"r","newfans":"n"})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIVE_DATA_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_STREQ(r.szAudience, "12");
              // "m" is the number 34. It is not turned into text, and the field stays empty while
              // its neighbours are still read.
              EXPECT_STREQ(r.szMoney, "");
              EXPECT_STREQ(r.szRelation, "r");
              EXPECT_STREQ(r.szNewFans, "n");
          } },
        { "5376 values and ranges", Json(5376, R"({"uid":77,"res":300,"avstoken":4294967295,"reason":"no"})"),
          [](const Bytes& b) {
              STRU_CRS_CL_LIVE_OWNER_LOGIN_RS_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.i64UserId, 77);
              EXPECT_EQ(r.byResult, 0);  // 300 does not fit a byte: rejected
              // The largest uint32. It also shows that the rejected "res" does not stop later
              // members from being read.
              EXPECT_EQ(r.dwAvsToken, 4294967295u);
              EXPECT_STREQ(r.szReason, "no");
          } },
        { "5649 URL with its mic, fractions toward zero", Json(5649, R"({"url":"rtmp://h/live/1","mid":2.9})"),
          [](const Bytes& b) {
              STRU_CRS_CL_VIDEO_URL_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_STREQ(r.szUrl, "rtmp://h/live/1");
              // 2.9 is cut to 2, not rounded to 3.
              EXPECT_EQ(r.byMicIndex, 2);
          } },
        { "5651 intimacy", Json(5651, R"({"val":3000000000})"),
          [](const Bytes& b) {
              STRU_CRS_CL_INTIMACY_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              // Above 2147483647, so it would not survive a signed 32-bit read.
              EXPECT_EQ(r.dwValue, 3000000000u);
          } },
        { "5661 pull URLs", Json(5661, R"({"vurls":[{"url":"a","mid":1},{"url":"b","mid":2}]})"),
          [](const Bytes& b) {
              STRU_CRS_CL_PULL_URL_LIST_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              ASSERT_EQ(r.urls.size(), 2u);
              EXPECT_STREQ(r.urls[1].szUrl, "b");
              EXPECT_EQ(r.urls[1].byMicIndex, 2);
          } },
        { "5642 broadcast texts", Json(5642, R"({"msg":[{"content":"hello"},"x"]})"),
          [](const Bytes& b) {
              auto r = std::make_unique<STRU_CRS_CL_ROOM_BROADCAST_JSON>();
              ASSERT_EQ(UnpackJson(*r, b), 1);
              ASSERT_EQ(r->messages.size(), 2u);
              EXPECT_STREQ(r->messages[0].szContent, "hello");
              // The second element is a plain string, not an object with "content". It keeps its
              // place with an empty text and does not fail the record.
              EXPECT_STREQ(r->messages[1].szContent, "");
          } },
        { "5662 award with balance",
          Json(5662, R"({"srcuid":1,"nickname":"a","destuid":2,"destnickname":"b","propid":3,"propname":"p","times":4,)"
                     R"("totalBalance":"100","prizeval":"50"})"),
          [](const Bytes& b) {
              STRU_CRS_CL_AWARD_PROP_JSON r;
              ASSERT_EQ(UnpackJson(r, b), 1);
              EXPECT_EQ(r.i64ToUserId, 2);
              EXPECT_STREQ(r.szPropName, "p");
              EXPECT_EQ(r.iTimes, 4);
              EXPECT_STREQ(r.szTotalBalance, "100");
              EXPECT_STREQ(r.szPrizeValue, "50");
          } },
    };
    for (const auto& c : cases) {
        // Adds the row's name to failure messages, since the checks themselves do not say which
        // row they belong to.
        SCOPED_TRACE(c.name);
        c.check(c.bytes);
    }
}

// The members of a gift notice without the braces and without "grt", so a test can close the
// object with that last key or leave it out.
const char* const kGift =
    R"("u_id":9007199254740995,"d_id":2,"c_id":3,"c_nm":"rose","u_ct":4,"r_ct":5,"p_mk":6,"p_bn":7,"p_um":8,)"
    R"("u_nm":"a","d_nm":"b","st":1,"ty":9)";

// Unlike the table's records, which fall back to defaults, this one is refused as a whole when a
// key is missing or out of range. The same structure is used throughout, so stale values from the
// good decode would be noticed.
TEST(JsonNotifyRecords, OfflineGiftNeedsEveryKey)
{
    STRU_CRS_CL_OFFLINE_GIFT_NOTIFY_JSON r;
    const Bytes full = Json(5640, std::string("{") + kGift + R"(,"grt":"hi"})");
    ASSERT_EQ(UnpackJson(r, full), 1);
    // 2^53 + 3, which a double cannot hold; the id must arrive digit for digit.
    EXPECT_EQ(r.i64FromUserId, 9007199254740995);
    EXPECT_EQ(r.i64ToUserId, 2);
    EXPECT_EQ(r.iGiftId, 3);
    EXPECT_STREQ(r.szGiftName, "rose");
    EXPECT_EQ(r.iUseCount, 4);
    EXPECT_EQ(r.iReceiverCount, 5);
    EXPECT_EQ(r.iPackMark, 6);
    EXPECT_EQ(r.iPackBeginNumber, 7);
    EXPECT_EQ(r.iPackUseNumber, 8);
    EXPECT_STREQ(r.szFromName, "a");
    EXPECT_STREQ(r.szToName, "b");
    EXPECT_EQ(r.iSecret, 1);
    EXPECT_STREQ(r.szGreetings, "hi");
    EXPECT_EQ(r.iGiftType, 9);

    // Missing "grt": nothing filled.
    EXPECT_EQ(UnpackJson(r, Json(5640, std::string("{") + kGift + "}")), -1);
    // The decode above had set this to 9007199254740995, so a zero proves that the failed call
    // cleared the structure and did not just return early.
    EXPECT_EQ(r.i64FromUserId, 0);
    EXPECT_STREQ(r.szGiftName, "");
    // Not JSON: a failure, never a zeroed notice.
    EXPECT_EQ(UnpackJson(r, Json(5640, "{\"u_id\":")), -1);
    // An id beyond the int64 range is rejected like a missing one.
    EXPECT_EQ(UnpackJson(r, Json(5640, R"({"u_id":1e30,"d_id":2,"c_id":3,"c_nm":"rose","u_ct":4,"r_ct":5,"p_mk":6,"p_bn":7,)"
                                    R"("p_um":8,"u_nm":"a","d_nm":"b","st":1,"ty":9,"grt":""})")),
              -1);
}

// The same list comes in two spellings: UnpackLong reads the longer key names and UnpackShort the
// abbreviated ones, and both fill the same structure. One object takes all four calls, so each
// result must owe nothing to the one before.
TEST(JsonNotifyRecords, MicLists)
{
    const Bytes longForm = Json(5635, R"({"mn":3,"spRoom":1,"sp":2,"min":[)"
                                      R"({"ty":1,"mid":0,"sptv":0,"ain":{"code":3,"sps":44100,"kbps":64,"cnls":2,"bts":16},)"
                                      R"("vin":{"code":7,"bw":500000,"fps":25,"size":4},"ms":1,"utime":60,"atime":30,)"
                                      R"("aid":9007199254740997,"delay":12},{"mid":1}]})");
    STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON r;
    ASSERT_EQ(r.UnpackLong(longForm.data(), int32_t(longForm.size())), 1);
    EXPECT_EQ(r.wMicCount, 2);  // "mn" 3, but only two mics
    ASSERT_EQ(r.mics.size(), 2u);
    EXPECT_EQ(r.iSpeakerRoom, 1);
    EXPECT_EQ(r.iSpeaker, 2);
    EXPECT_EQ(r.iVipExp, 3);
    const auto& m = r.mics[0];
    EXPECT_EQ(m.sType, 1);
    EXPECT_EQ(m.bySupportVideo, 0);
    EXPECT_EQ(m.oAudio.byCodec, 3);
    EXPECT_EQ(m.oAudio.iSampleRate, 44100);
    EXPECT_EQ(m.oAudio.wKbps, 64);
    EXPECT_EQ(m.oAudio.byChannels, 2);
    EXPECT_EQ(m.oAudio.byBits, 16);
    EXPECT_EQ(m.oVideo.byCodec, 7);
    EXPECT_EQ(m.oVideo.iBandwidth, 500000u);
    EXPECT_EQ(m.oVideo.byFps, 25);
    EXPECT_EQ(m.oVideo.bySize, 4);
    EXPECT_EQ(m.sMicState, 1);
    // "utime" fills sTimeLen and "atime" fills sTimeLen2; the short form spells them "u" and "at".
    EXPECT_EQ(m.sTimeLen, 60);
    EXPECT_EQ(m.sTimeLen2, 30);
    EXPECT_EQ(m.i64ManagerId, 9007199254740997);
    // Taken from "delay" in the long form and from "d" in the short one.
    EXPECT_EQ(m.i64SpeakTime, 12);
    EXPECT_EQ(r.mics[1].sMicIndex, 1);
    EXPECT_EQ(r.mics[1].bySupportVideo, 1);  // absent: supports video
    // The second mic has no "ain" object, so its audio fields are zero and not copied from the
    // first mic.
    EXPECT_EQ(r.mics[1].oAudio.iSampleRate, 0);

    const Bytes shortForm = Json(5637, R"({"mn":1,"sr":4,"s":5,"v":6,"min":[{"t":2,"m":1,"s":1,"a":{"c":7,"s":8000,"k":16,"b":8},)"
                                       R"("v":{"c":1,"b":100,"f":10,"s":2},"ms":1,"u":3,"at":4,"ai":5,"d":6}]})");
    ASSERT_EQ(r.UnpackShort(shortForm.data(), int32_t(shortForm.size())), 1);
    // One mic after the two decoded before: the list is replaced, not added to.
    EXPECT_EQ(r.wMicCount, 1);
    EXPECT_EQ(r.iSpeakerRoom, 4);
    EXPECT_EQ(r.iSpeaker, 5);
    EXPECT_EQ(r.iVipExp, 6);
    const auto& s = r.mics[0];
    EXPECT_EQ(s.oAudio.byCodec, 7);
    EXPECT_EQ(s.oAudio.byChannels, 7);  // both from "c"
    EXPECT_EQ(s.oAudio.iSampleRate, 8000);
    EXPECT_EQ(s.oVideo.iBandwidth, 100u);
    EXPECT_EQ(s.oVideo.bySize, 2);
    EXPECT_EQ(s.sTimeLen2, 4);
    EXPECT_EQ(s.i64SpeakTime, 6);

    // 6 is the 4-byte header plus the two characters of the empty object. The temporary that owns
    // the bytes lives until the end of the full expression, so the pointer stays valid during the
    // call.
    ASSERT_EQ(r.UnpackShort(Json(5637, "{}").data(), 6), 1);
    // The call before left 6 here. An absent value goes back to the default of 3 and is not
    // carried over.
    EXPECT_EQ(r.iVipExp, 3);
    EXPECT_EQ(r.wMicCount, 0);
    // Again the header plus the text, 4 + 1 = 5, so the -1 is for the unfinished array and not for
    // a short record.
    EXPECT_EQ(r.UnpackLong(Json(5635, "[").data(), 5), -1);
}

} // namespace

// Two lines are expected: the one that Unpack writes when it echoes the JSON text, and the one
// logged directly. Standard output is captured meanwhile to show that neither is printed there.
TEST(KernelLogSink, EchoedRecordsGoToTheHostsSinkNotToStdout)
{
    std::vector<std::pair<EKernelLogLevel, std::string>> lines;
    // The sink holds a reference to the local vector, so it has to be removed before the test
    // returns; a later log line would otherwise write to a destroyed object.
    CKernelSetting::SetLogSink([&lines](EKernelLogLevel level, const std::string& line) { lines.emplace_back(level, line); });
    ::testing::internal::CaptureStdout();
    STRU_CRS_CL_MONEY_CHANGE_JSON r;
    const int32_t result = UnpackJson(r, Json(5648, R"({"atotal":"1200"})"));
    KernelLogAt(KERNEL_LOG_ERROR, "refused %d", 7);
    // Ends the capture as well as returning the text, so it comes before the checks and their
    // failure messages reach the real output.
    const std::string printed = ::testing::internal::GetCapturedStdout();
    CKernelSetting::SetLogSink(nullptr);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, "");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, KERNEL_LOG_DEBUG);
    // The tag and its spelling belong to the expected text, so changing the logged string breaks
    // this comparison.
    EXPECT_EQ(lines[0].second, R"(OnLiveZovuMoneyChageNotify-json={"atotal":"1200"})");
    EXPECT_EQ(lines[1], (std::pair<EKernelLogLevel, std::string>(KERNEL_LOG_ERROR, "refused 7")));

    // Without a sink nothing reaches the sink that was removed.
    KernelLog("after");
    // Still two: the line logged after the removal did not reach the old sink.
    EXPECT_EQ(lines.size(), 2u);
}
