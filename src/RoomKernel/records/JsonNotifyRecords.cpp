/*
 * Turns the JSON text of a room notice into the plain fields of its record. Each decoder clears
 * its record, has ParseText build a value tree, and then picks members out of that tree through
 * Number, NumberOr, Text and List, which all look keys up with Member. The pointers those helpers
 * pass around lead into the decoder's local tree, so they must not outlive it; what ends up in the
 * record is copied. A parse result other than 1 is handed straight back to the caller. After a
 * good parse, missing or unusable members fall back to defaults, except in the gift notice, which
 * refuses the record.
 */
#include "RoomKernel/records/JsonNotifyRecords.h"

#include "RoomKernel/base/KernelLog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

// The server's numbers are read with nlohmann-json, which keeps 64-bit
// integers whole: a user id or an amount above 2^53 must not come out
// rounded, as it would through a double.
namespace {

using Json = nlohmann::ordered_json;

// The records are a few levels deep; a text nested deeper is refused before
// it is built, as walking or copying such a value recurses once per level.
constexpr size_t MAX_DEPTH = 64;

// Adds a depth limit to the library's tree builder. The four methods hide those of the base rather
// than override them, so the limit works only when sax_parse is given a pointer of this type, as
// ParseText does.
class BoundedDomSax : public nlohmann::detail::json_sax_dom_parser<Json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    using Base::Base;
    // Returning false stops the parse at once. The 65th open level is refused before the base
    // creates anything for it. This path reports no parse error to the base, so is_errored() alone
    // would not reveal it.
    bool start_object(std::size_t aiCount) { return ++m_iDepth <= MAX_DEPTH && Base::start_object(aiCount); }
    bool end_object() { --m_iDepth; return Base::end_object(); }
    bool start_array(std::size_t aiCount) { return ++m_iDepth <= MAX_DEPTH && Base::start_array(aiCount); }
    bool end_array() { --m_iDepth; return Base::end_array(); }

private:
    // Levels open now, objects and arrays counted together; closing one gives its level back, so a
    // long list of shallow objects never nears the limit.
    size_t m_iDepth = 0;
};

// The record's text: after the id and the uint16 length (which is not
// compared with anything) up to the end of the record or its first zero
// byte. Trailing bytes after the object are tolerated, as the server's own
// parser does.
int32_t ParseText(const uint8_t* apData, int32_t aiLen, Json& aJson, const char* apEcho = nullptr)
{
    // Two bytes of id and two of length come before the text. With exactly 4 bytes the text is
    // empty, which fails the parse and gives -1, not 0.
    if (apData == nullptr || aiLen < 4) return 0;
    const char* pText = reinterpret_cast<const char*>(apData + 4);
    // The text need not end in a zero byte, so the search for one is bounded by the record. From
    // here on iLen, not a terminator, marks the end.
    const size_t iLen = strnlen(pText, size_t(aiLen - 4));
    // Logged before parsing, so a text that is then refused still shows up in the log.
    if (apEcho != nullptr) KernelLog("%s=%.*s", apEcho, int(iLen), pText);
    aJson = Json();
    // The false turns exceptions off: a syntax error is noted in the handler and read back through
    // is_errored() below.
    BoundedDomSax sax(aJson, false);
    // The last argument switches strict mode off, which is what lets bytes after the value pass.
    // The library checks strings for valid UTF-8, so a text in another encoding fails here. A
    // top-level value that is no object, such as [], still parses; lookups in it then find nothing
    // and the defaults apply.
    const bool bOk = Json::sax_parse(pText, pText + iLen, &sax, nlohmann::detail::input_format_t::json, false);
    if (!bOk || sax.is_errored()) {
        // A failed parse can leave a half-built tree, so it is thrown away before answering.
        aJson = Json();
        return -1;
    }
    return 1;
}

// Folds only A to Z, by hand, so the result does not depend on the locale; other bytes, including
// those of multi-byte characters, must match exactly.
bool SameKey(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The first member whose key matches without regard to case; null when the
// key is absent or the value is no object.
const Json* Member(const Json* apObject, const char* apKey)
{
    if (apObject == nullptr || !apObject->is_object()) return nullptr;
    // The ordered JSON type keeps members in text order, so with {"uid":1,"UID":2} the lookup
    // gives 1. Keys spelled identically are merged by the parser, the later value replacing the
    // earlier: {"uid":1,"uid":2} gives 2.
    for (auto it = apObject->begin(); it != apObject->end(); ++it) {
        if (SameKey(it.key(), apKey)) return &it.value();
    }
    return nullptr;
}

// A number member as T: integers exactly, fractions toward zero, true as 1,
// any other kind as 0. Empty when the key is absent or the value does not
// fit T, so the caller's default applies.
template <class T>
std::optional<T> Number(const Json* apObject, const char* apKey)
{
    const Json* p = Member(apObject, apKey);
    if (p == nullptr) return std::nullopt;
    using L = std::numeric_limits<T>;
    // Must be tested before is_number_integer(), which is also true for unsigned values. The
    // parser stores integers without a minus sign as unsigned, so 300 read as uint8_t ends here as
    // empty rather than wrapping to 44.
    if (p->is_number_unsigned()) {
        const uint64_t v = p->get<uint64_t>();
        if (v > uint64_t(L::max())) return std::nullopt;
        return T(v);
    }
    // Parsed integers that get this far carry a minus sign. For an unsigned T they are empty, so
    // -1 never turns into a huge value.
    if (p->is_number_integer()) {
        const int64_t v = p->get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0 || uint64_t(v) > uint64_t(L::max())) return std::nullopt;
        } else {
            if (v < int64_t(L::min()) || v > int64_t(L::max())) return std::nullopt;
        }
        return T(v);
    }
    if (p->is_number_float()) {
        // Truncating before the range test lets edge fractions in: 32767.9 fits int16_t as 32767,
        // and -0.5 becomes 0 even for an unsigned T. Integers too big for 64 bits are also stored
        // as floating point and fail the test below.
        const double d = std::trunc(p->get<double>());
        // Bounds as doubles: L::max() + 1 is a power of two, exact in a double.
        const double dHigh = std::ldexp(1.0, L::digits);
        const double dLow = std::is_signed_v<T> ? -dHigh : 0.0;
        // For int16_t the bounds are -32768 and 32768, the upper one excluded. Checking first
        // matters because converting an out-of-range double to an integer is undefined; the
        // negated form also rejects a NaN.
        if (!(d >= dLow && d < dHigh)) return std::nullopt;
        return T(d);
    }
    if (p->is_boolean()) return T(p->get<bool>() ? 1 : 0);
    // Strings, null, objects and arrays yield a real 0, not an empty result, so they override the
    // caller's default.
    return T(0);
}

// The default covers only an absent key or a value that does not fit. With a default of 3, a
// missing key gives 3, but the string "5" gives 0.
template <class T>
T NumberOr(const Json* apObject, const char* apKey, T aDefault)
{
    return Number<T>(apObject, apKey).value_or(aDefault);
}

// A text member cut to aiSize - 1 bytes; a member that is no string gives
// an empty text.
template <size_t N>
void Text(const Json* apObject, const char* apKey, char (&aszText)[N])
{
    // Written first so that both early outcomes, no such key and no string, leave a valid empty
    // text.
    aszText[0] = 0;
    const Json* p = Member(apObject, apKey);
    if (p == nullptr || !p->is_string()) return;
    const auto& s = p->get_ref<const std::string&>();
    // The limit counts bytes, not characters: a 37-byte name field takes at most 36 bytes plus the
    // terminator.
    const size_t iLen = std::min(s.size(), N - 1);
    std::memcpy(aszText, s.data(), iLen);
    aszText[iLen] = 0;
}

// The elements of a list member: empty when the key is absent or no array.
const Json* List(const Json& aObject, const char* apKey)
{
    const Json* p = Member(&aObject, apKey);
    // An empty array is still returned as a list, one with no elements. The pointer belongs to
    // aObject's tree.
    return p != nullptr && p->is_array() ? p : nullptr;
}

// Takes either a list element or a whole record. An element that is no object leaves a zeroed
// user, so list positions stay in step with the text.
void LiveUser(const Json* apObject, STRU_LIVESHOW_USER_INFO_JSON& aUser)
{
    aUser = {};
    aUser.i64UserId = NumberOr<int64_t>(apObject, "uid", 0);
    aUser.sPhotoNumber = NumberOr<int16_t>(apObject, "pnum", 0);
    Text(apObject, "name", aUser.szName);
    aUser.iUserLevelBase = NumberOr<int32_t>(apObject, "pl1", 0);
    aUser.iUserLevel = NumberOr<int32_t>(apObject, "pl2", 0);
    aUser.iAnchorLevelBase = NumberOr<int32_t>(apObject, "hl1", 0);
    aUser.iAnchorLevel = NumberOr<int32_t>(apObject, "hl2", 0);
    // JSON true reads as 1 and sets the flag; 2 or the string "1" does not.
    aUser.bRobot = NumberOr<int64_t>(apObject, "robot", 0) == 1;
    aUser.iState = NumberOr<int32_t>(apObject, "state", 0);
    aUser.iPower = NumberOr<int32_t>(apObject, "power", 0);
    aUser.iLoginSource = NumberOr<int32_t>(apObject, "lgsource", 0);
    aUser.sSex = NumberOr<int16_t>(apObject, "sex", 0);
}

// The keys of a mic object in one of the two spellings.
struct MicKeys {
    // The tables below fill these members by position, and all are plain strings, so a swapped or
    // inserted entry compiles silently and reads the wrong key. A key may repeat because lookups
    // happen in different objects: the mic, its audio, its video, or the top level.
    const char *type, *micIndex, *supportVideo, *audio, *video;
    const char *audioCodec, *audioRate, *audioKbps, *audioChannels, *audioBits;
    const char *videoCodec, *videoBandwidth, *videoFps, *videoSize;
    const char *micState, *timeLength, *secondTimeLength, *manager, *delay;
    const char *count, *list, *speakerRoom, *speaker, *vipExp;
};

constexpr MicKeys kLongKeys = { "ty", "mid", "sptv", "ain", "vin", "code", "sps", "kbps", "cnls", "bts", "code", "bw", "fps", "size",
                                "ms", "utime", "atime", "aid", "delay", "mn", "min", "spRoom", "sp", "vipExp" };
// In the short form codec and channels share the key "c".
constexpr MicKeys kShortKeys = { "t", "m", "s", "a", "v", "c", "s", "k", "c", "b", "c", "b", "f", "s",
                                 "ms", "u", "at", "ai", "d", "mn", "min", "sr", "s", "v" };

void MicInfo(const Json* apObject, const MicKeys& k, RKN_STRU_QX_CL_CRS_MIC_INFO_JSON& aMic)
{
    aMic = {};
    aMic.sType = NumberOr<int16_t>(apObject, k.type, 0);
    aMic.sMicIndex = NumberOr<int16_t>(apObject, k.micIndex, 0);
    // An absent or out-of-range value counts as video supported; 0, false, null or a string turns
    // it off. The field ends up as 1 or 0.
    aMic.bySupportVideo = Member(apObject, k.supportVideo) == nullptr || NumberOr<int64_t>(apObject, k.supportVideo, 1) != 0;
    // The codec fields are looked up inside the nested object, not in the mic. If it is missing,
    // or is no object, they stay 0.
    if (const Json* a = Member(apObject, k.audio)) {
        aMic.oAudio.byCodec = NumberOr<uint8_t>(a, k.audioCodec, 0);
        aMic.oAudio.iSampleRate = NumberOr<int32_t>(a, k.audioRate, 0);
        aMic.oAudio.wKbps = NumberOr<uint16_t>(a, k.audioKbps, 0);
        aMic.oAudio.byChannels = NumberOr<uint8_t>(a, k.audioChannels, 0);
        aMic.oAudio.byBits = NumberOr<uint8_t>(a, k.audioBits, 0);
    }
    if (const Json* v = Member(apObject, k.video)) {
        aMic.oVideo.byCodec = NumberOr<uint8_t>(v, k.videoCodec, 0);
        aMic.oVideo.iBandwidth = NumberOr<uint32_t>(v, k.videoBandwidth, 0);
        aMic.oVideo.byFps = NumberOr<uint8_t>(v, k.videoFps, 0);
        aMic.oVideo.bySize = NumberOr<uint8_t>(v, k.videoSize, 0);
    }
    aMic.sMicState = NumberOr<int16_t>(apObject, k.micState, 0);
    aMic.sTimeLen = NumberOr<int16_t>(apObject, k.timeLength, 0);
    aMic.sTimeLen2 = NumberOr<int16_t>(apObject, k.secondTimeLength, 0);
    aMic.i64ManagerId = NumberOr<int64_t>(apObject, k.manager, 0);
    aMic.i64SpeakTime = NumberOr<int64_t>(apObject, k.delay, 0);
}

int32_t MicList(STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON& r, const uint8_t* apData, int32_t aiLen, const MicKeys& k,
                const char* apEcho)
{
    r = {};
    Json json;
    const int32_t iParsed = ParseText(apData, aiLen, json, apEcho);
    if (iParsed != 1) return iParsed;
    if (const Json* pList = List(json, k.list)) {
        r.mics.resize(pList->size());
        // Fills every array element, whatever the count member says.
        for (size_t i = 0; i < r.mics.size(); ++i) MicInfo(&(*pList)[i], k, r.mics[i]);
    }
    const int16_t sCount = NumberOr<int16_t>(&json, k.count, 0);
    // Negative counts become 0 and large ones are capped: with three mics, a count of 5 gives 3
    // and a count of 2 gives 2, while mics still holds three. A missing count, or one above 32767,
    // gives 0.
    r.wMicCount = uint16_t(std::min<size_t>(size_t(std::max<int16_t>(sCount, 0)), r.mics.size()));
    r.iSpeakerRoom = NumberOr<int32_t>(&json, k.speakerRoom, 0);
    r.iSpeaker = NumberOr<int32_t>(&json, k.speaker, 0);
    r.iVipExp = NumberOr<int32_t>(&json, k.vipExp, 3);
    return 1;
}

} // namespace

namespace {

// Each decoder starts from a zeroed record, so a text that does not parse
// leaves nothing behind.
template <class R>
int32_t Begin(R& arRecord, Json& aJson, const uint8_t* apData, int32_t aiLen, const char* apEcho = nullptr)
{
    // Clears the record even when the data turns out too short, so a reused structure keeps no old
    // values or list items.
    arRecord = {};
    return ParseText(apData, aiLen, aJson, apEcho);
}

} // namespace

int32_t STRU_CRS_CL_LIVE_OWNER_LOGIN_RS_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    i64UserId = NumberOr<int64_t>(&json, "uid", 0);
    byResult = NumberOr<uint8_t>(&json, "res", 0);
    dwAvsToken = NumberOr<uint32_t>(&json, "avstoken", 0);
    Text(&json, "reason", szReason);
    return 1;
}

int32_t STRU_CRS_CL_LIVE_DATA_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    // These figures must arrive as JSON strings; one sent as a number leaves its text empty.
    Text(&json, "audience", szAudience);
    Text(&json, "m", szMoney);
    Text(&json, "relation", szRelation);
    Text(&json, "newfans", szNewFans);
    return 1;
}

int32_t STRU_CRS_CL_LIKE_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    i64UserId = NumberOr<int64_t>(&json, "uid", 0);
    return 1;
}

int32_t STRU_CRS_CL_OWNER_READY_RS_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    // A missing result reads as -1, but a result that is no number reads as 0.
    iResult = NumberOr<int32_t>(&json, "ret", -1);
    return 1;
}

int32_t STRU_CRS_CL_MONEY_CHANGE_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen, "OnLiveZovuMoneyChageNotify-json"); iParsed != 1)
        return iParsed;
    Text(&json, "atotal", szTotal);
    return 1;
}

int32_t STRU_CRS_CL_VIDEO_URL_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    Text(&json, "url", szUrl);
    byMicIndex = NumberOr<uint8_t>(&json, "mid", 0);
    return 1;
}

int32_t STRU_CRS_CL_INTIMACY_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    // A negative value does not fit the unsigned field and so reads as 0.
    dwValue = NumberOr<uint32_t>(&json, "val", 0);
    return 1;
}

int32_t STRU_CRS_CL_LIVE_USER_LIST_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    if (const Json* pList = List(json, "ulist")) {
        users.resize(pList->size());
        for (size_t i = 0; i < users.size(); ++i) LiveUser(&(*pList)[i], users[i]);
    }
    return 1;
}

int32_t STRU_CRS_CL_LIVE_USER_ENTER_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    // The user's members sit directly in the top-level object, so the whole tree is passed as the
    // user.
    LiveUser(&json, user);
    return 1;
}

int32_t STRU_CRS_CL_LEVEL_EXP_CHANGE_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    i64UserId = NumberOr<int64_t>(&json, "uid", 0);
    Text(&json, "name", szName);
    iBase = NumberOr<int32_t>(&json, "base", 1);
    iLevel = NumberOr<int32_t>(&json, "level", 0);
    i64Exp = NumberOr<int64_t>(&json, "exp", 0);
    sType = NumberOr<int16_t>(&json, "type", 1);
    sEffect = NumberOr<int16_t>(&json, "effect", 0);
    return 1;
}

int32_t STRU_CRS_CL_PULL_URL_LIST_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    if (const Json* pList = List(json, "vurls")) {
        urls.resize(pList->size());
        for (size_t i = 0; i < urls.size(); ++i) {
            const Json* pItem = &(*pList)[i];
            // Items that are no objects keep this zeroed state, an empty URL with mic index 0, and
            // still take their place in the list.
            urls[i] = {};
            Text(pItem, "url", urls[i].szUrl);
            urls[i].byMicIndex = NumberOr<uint8_t>(pItem, "mid", 0);
        }
    }
    return 1;
}

int32_t STRU_CRS_CL_ROOM_BROADCAST_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    if (const Json* pList = List(json, "msg")) {
        // Each item holds a fixed 2049-byte buffer, so a list of 100 texts takes about 200 KB
        // however short they are.
        messages.resize(pList->size());
        for (size_t i = 0; i < messages.size(); ++i) {
            messages[i] = {};
            Text(&(*pList)[i], "content", messages[i].szContent);
        }
    }
    return 1;
}

int32_t STRU_CRS_CL_AWARD_PROP_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    i64FromUserId = NumberOr<int64_t>(&json, "srcuid", 0);
    Text(&json, "nickname", szFromName);
    i64ToUserId = NumberOr<int64_t>(&json, "destuid", 0);
    Text(&json, "destnickname", szToName);
    iPropId = NumberOr<int32_t>(&json, "propid", 0);
    Text(&json, "propname", szPropName);
    iTimes = NumberOr<int32_t>(&json, "times", 0);
    Text(&json, "totalBalance", szTotalBalance);
    Text(&json, "prizeval", szPrizeValue);
    return 1;
}

int32_t STRU_CRS_CL_OFFLINE_GIFT_NOTIFY_JSON::Unpack(const uint8_t* apData, int32_t aiLen)
{
    Json json;
    if (const int32_t iParsed = Begin(*this, json, apData, aiLen); iParsed != 1) return iParsed;
    static constexpr const char* kKeys[] = { "u_id", "d_id", "c_id", "c_nm", "u_ct", "r_ct", "p_mk",
                                             "p_bn", "p_um", "u_nm", "d_nm", "st", "grt", "ty" };
    // Tests presence only. For the four text keys this is the sole check: a name sent as a number
    // passes and becomes an empty text.
    for (const char* pKey : kKeys) {
        if (Member(&json, pKey) == nullptr) return -1;
    }
    // Number is used here instead of NumberOr so that an out-of-range value can be told from a
    // real 0. A p_um of 3000000000 exceeds int32_t and refuses the record, while a string passes
    // as 0.
    const auto from = Number<int64_t>(&json, "u_id");
    const auto to = Number<int64_t>(&json, "d_id");
    const auto gift = Number<int32_t>(&json, "c_id");
    const auto useCount = Number<int32_t>(&json, "u_ct");
    const auto receivers = Number<int32_t>(&json, "r_ct");
    const auto packMark = Number<int32_t>(&json, "p_mk");
    const auto packBegin = Number<int32_t>(&json, "p_bn");
    const auto packUse = Number<int32_t>(&json, "p_um");
    const auto secret = Number<int32_t>(&json, "st");
    const auto type = Number<int32_t>(&json, "ty");
    // A number out of its field's range is as good as missing.
    if (!from || !to || !gift || !useCount || !receivers || !packMark || !packBegin || !packUse || !secret || !type)
        return -1;
    // Fields are assigned only after the last check, so a refused notice leaves the record as
    // Begin zeroed it, never half filled.
    i64FromUserId = *from;
    i64ToUserId = *to;
    iGiftId = *gift;
    Text(&json, "c_nm", szGiftName);
    iUseCount = *useCount;
    iReceiverCount = *receivers;
    iPackMark = *packMark;
    iPackBeginNumber = *packBegin;
    iPackUseNumber = *packUse;
    Text(&json, "u_nm", szFromName);
    Text(&json, "d_nm", szToName);
    iSecret = *secret;
    Text(&json, "grt", szGreetings);
    iGiftType = *type;
    return 1;
}

int32_t STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON::UnpackLong(const uint8_t* apData, int32_t aiLen)
{
    return MicList(*this, apData, aiLen, kLongKeys, "STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON");
}

int32_t STRU_QX_CL_CRS_MIC_INFO_LIST_ID_JSON::UnpackShort(const uint8_t* apData, int32_t aiLen)
{
    // Passing no echo name keeps the short form out of the log; the long form's text is logged on
    // each call that carries one.
    return MicList(*this, apData, aiLen, kShortKeys, nullptr);
}
