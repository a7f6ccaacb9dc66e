/*
 * Turns sink calls from the kernel into lines of text that a test can search. The kernel asks
 * GetInterface for a sink by its id and calls methods on the pointer it gets; a method formats its
 * arguments with Line, which writes them through Put, and hands the result to Add. Add stores it
 * in m_oLog, which the sink methods fill and which WaitFor, Count and Texts read. The order and
 * number of the values are thus a contract with the tests: changing them can break the prefixes
 * and texts a test looks for.
 */
#include "SinkRecorder.h"

#include "RoomKernel/records/MediaRecords.h"
#include "RoomKernel/records/TaggedRecords.h"
#include "RoomKernel/records/JsonNotifyRecords.h"
#include "RoomKernel/records/ValueAddedRecords.h"

#include <sstream>
#include <type_traits>

namespace {

// Picks the output form from the static type of the value. Character arrays and string literals
// are not pointers here, as T is deduced as an array, so they reach the last branch and are
// written as zero-terminated text.
template <class T>
void Put(std::ostringstream& out, const T& value)
{
    // A stream writes int8_t and uint8_t as characters, so without the cast a mic index of 7 would
    // become a control character instead of the digit 7. Signed values keep their sign: int8_t -1
    // gives "-1". The null check further down is needed because streaming a null char pointer is
    // undefined.
    if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int8_t>) out << int(value);
    else if constexpr (std::is_same_v<T, bool>) out << (value ? 1 : 0);
    else if constexpr (std::is_pointer_v<T> && std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char>)
        out << (value == nullptr ? "(null)" : value);
    else out << value;
}

// The operation's name, then its values separated by spaces.
template <class... A>
std::string Line(const char* apName, const A&... aValues)
{
    // The fold over the comma operator runs from left to right, so the values come out in argument
    // order: Line("OnGiveMic", 7, 9) gives "OnGiveMic 7 9". Texts are neither quoted nor escaped,
    // and an empty one still gets its leading space, so Line("OnNotify5531", 1, "") ends in a
    // space.
    std::ostringstream out;
    out << apName;
    ((out << ' ', Put(out, aValues)), ...);
    return out.str();
}

} // namespace

// Both strings are taken by value and moved on: a caller that passes a temporary from Line pays
// for no copy, while one that passes a local variable copies it once.
void SinkRecorder::Add(std::string aText, std::string aBytes) { m_oLog.add(std::move(aText), std::move(aBytes)); }

// A timeout gives a default Event rather than an error, so a test has to look at the event's text
// to tell the two apart. The match is by prefix: "OnMicList" also fits "OnMicListJson 2 0 0 0",
// while "OnMicList " with its trailing space does not.
SinkRecorder::Event SinkRecorder::WaitFor(const std::string& aPrefix, std::chrono::milliseconds aTimeout)
{
    return m_oLog.waitFor(aPrefix, aTimeout).value_or(Event{});
}

size_t SinkRecorder::Count(const std::string& aPrefix) const { return m_oLog.count(aPrefix); }

std::vector<std::string> SinkRecorder::Texts() const { return m_oLog.texts(); }

// The casts are needed because the bases are separate subobjects at different addresses: the
// pointer stored in the void* must be that of the interface asked for, or calls through it would
// use the wrong virtual table. The result is cleared first, so an unknown id leaves null and
// returns false. The pointer is borrowed from the recorder, and appInterface itself must not be
// null.
bool SinkRecorder::GetInterface(int32_t aiId, void** appInterface)
{
    *appInterface = nullptr;
    switch (aiId) {
    case IBaseProcess::INTERFACE_ID: *appInterface = static_cast<IBaseProcess*>(this); break;
    case IMediaProcess::INTERFACE_ID: *appInterface = static_cast<IMediaProcess*>(this); break;
    case IValueAddedProcess::INTERFACE_ID: *appInterface = static_cast<IValueAddedProcess*>(this); break;
    case IMpsProcess::INTERFACE_ID: *appInterface = static_cast<IMpsProcess*>(this); break;
    default: return false;
    }
    return true;
}

// ---- base sink -------------------------------------------------------------

void SinkRecorder::OnLoginSucc(uint32_t aiToken, int32_t, int64_t, const char*, const char*, const char*)
{
    // Only the token is recorded; the room state, the property and the three texts are dropped, so
    // a test cannot check them through the log.
    Add(Line("OnLoginSucc", aiToken));
}

void SinkRecorder::OnChatMessage(uint8_t abyType, int64_t ai64FromUserId, int64_t, const char*, const char*,
                                 const char* apContent)
{
    // The receiver's id, the mood and the control text are left out. A message of type 2 from user
    // 42 with the content "hi" reads "OnChatMessage 2 42 hi".
    Add(Line("OnChatMessage", abyType, ai64FromUserId, apContent));
}

void SinkRecorder::OnLiveZovuOwnerLogin(int64_t ai64UserId, int8_t acError, int32_t aiToken, const char* apReason)
{
    Add(Line("OnLiveZovuOwnerLogin", ai64UserId, acError, aiToken, apReason));
}

void SinkRecorder::OnGetLiveZovuData(const char* a, const char* b, const char* c, const char* d)
{
    // The four texts are joined with single spaces and nothing marks where one ends: "a b" and "c"
    // give the same line as "a" and "b c". A null text shows as "(null)", so it can be told from
    // an empty one.
    Add(Line("OnGetLiveZovuData", a, b, c, d));
}

void SinkRecorder::OnUserDataEx(const RKN_STRU_USER_DATA_EX* apUsers, uint32_t aiCount, uint8_t abyIsLast)
{
    // One bracketed group follows per user, with its sub-entries inside the same bracket. A single
    // last user 77 with zero values and one sub-entry 1 2 3 gives "OnUserDataEx 1 1 [user 77 0 0 0
    // 0 1 sub 1 2 3]".
    std::string text = Line("OnUserDataEx", aiCount, abyIsLast);
    for (uint32_t i = 0; i < aiCount; ++i) {
        const auto& u = apUsers[i];
        // Of the abyValue array only the elements 0 and 4 are shown. The sub-entry count is
        // written before the entries, and pSubs is not read when it is zero.
        text += " [" + Line("user", u.i64UserId, u.abyValue[0], u.abyValue[4], u.i64Value1, u.i64Value2, u.iSubCount);
        for (uint32_t s = 0; s < u.iSubCount; ++s)
            text += Line(" sub", u.pSubs[s].byValue1, u.pSubs[s].byValue2, u.pSubs[s].iValue);
        text += "]";
    }
    Add(text);
}

void SinkRecorder::OnUserEnter(const RKN_STRU_USER_ENTER* apUsers, uint32_t aiCount, uint8_t abyIsLast)
{
    std::string text = Line("OnUserEnter", aiCount, abyIsLast);
    for (uint32_t i = 0; i < aiCount; ++i) {
        const auto& u = apUsers[i];
        // The values are formatted during the call, so the stored line does not depend on apUsers
        // once the method has returned.
        text += " [" + Line("user", u.i64UserId, u.szName, u.wPhotoNum, u.iPower, u.byUserState, u.byVoiceState)
            + "]";
    }
    Add(text);
}

// This line also starts with "OnLiveZovuOwnerLogin", so a wait for that other call needs the space
// after its name in the prefix.
void SinkRecorder::OnLiveZovuOwnerLoginReady(int32_t aiError) { Add(Line("OnLiveZovuOwnerLoginReady", aiError)); }

void SinkRecorder::OnLiveZovuGetVideoPushURL(const char* apUrl, uint8_t abyMicIndex)
{
    Add(Line("OnLiveZovuGetVideoPushURL", apUrl, abyMicIndex));
}

void SinkRecorder::OnLiveZovuGetVideoPullURL(const char* apUrl, uint8_t abyMicIndex)
{
    Add(Line("OnLiveZovuGetVideoPullURL", apUrl, abyMicIndex));
}

void SinkRecorder::OnLiveZovuIntimacyNotify(int32_t aiIntimacy) { Add(Line("OnLiveZovuIntimacyNotify", aiIntimacy)); }

void SinkRecorder::OnLiveZovuUserList(PRKN_LIVESHOW_STRU_USER_INFO apUsers, int32_t aiCount)
{
    // The pointer itself is recorded as "null" or "array", which lets a test tell an empty list
    // without an array from one with it: "OnLiveZovuUserList 0 null". Null fits only a count of
    // zero, because the loop reads aiCount entries.
    std::string text = Line("OnLiveZovuUserList", aiCount, apUsers == nullptr ? "null" : "array");
    for (int32_t i = 0; i < aiCount; ++i) {
        const auto& u = apUsers[i];
        text += " [" + Line("user", u.i64UserId, u.pszName, u.wPhotoNum, u.iUserLevel, u.byRobot, u.wSex) + "]";
    }
    Add(text);
}

void SinkRecorder::OnLiveZovuUserEnter(PRKN_LIVESHOW_STRU_USER_INFO apUser)
{
    Add(Line("OnLiveZovuUserEnter", apUser->i64UserId, apUser->pszName, apUser->byRobot));
}

void SinkRecorder::OnLiveZovuGetVideoPullURLList(const RKN_STRU_PULL_URL* apUrls, int32_t aiCount)
{
    std::string text = Line("OnLiveZovuGetVideoPullURLList", aiCount);
    // The entries have no brackets; the word "url" starts each one, as in
    // "OnLiveZovuGetVideoPullURLList 2 url 0 a url 1 b".
    for (int32_t i = 0; i < aiCount; ++i) text.append(" ").append(Line("url", apUrls[i].byMicIndex, apUrls[i].pszUrl));
    Add(text);
}

void SinkRecorder::OnLiveZovuRoomBroadcast(const char* const* apTexts, int32_t aiCount)
{
    std::string text = Line("OnLiveZovuRoomBroadcast", aiCount);
    // These texts do not pass through Put, so there is no "(null)" form and each entry must be a
    // valid string. The std::string around the space is needed because two char pointers cannot be
    // added.
    for (int32_t i = 0; i < aiCount; ++i) text += std::string(" ") + apTexts[i];
    Add(text);
}

// ---- media sink ------------------------------------------------------------

void SinkRecorder::OnMicOrderList(const int64_t* apUserIds, uint16_t awCount)
{
    std::string text = Line("OnMicOrderList", awCount);
    // The counter has the type of the count, and even the largest count, 65535, ends the loop
    // before the counter could wrap.
    for (uint16_t i = 0; i < awCount; ++i) text.append(" ").append(std::to_string(apUserIds[i]));
    Add(text);
}

void SinkRecorder::OnMicList(const RKN_STRU_MIC_ITEM* apMics, uint16_t awCount)
{
    std::string text = Line("OnMicList", awCount);
    for (uint16_t i = 0; i < awCount; ++i) {
        const auto& m = apMics[i];
        // Only a selection of the mic's fields is logged: of its audio format the sample rate, and
        // of its video format the bandwidth.
        text += " [" + Line("mic", m.byMicIndex, m.bySupportVideo, m.oAudio.iSampleRate, m.oVideo.iBandwidth,
                            m.wMicState, m.wTimeLen, m.i64ManagerId, m.iSpeakTime) + "]";
    }
    Add(text);
}

void SinkRecorder::OnSpeakerList(PRKN_STRU_SPEAKER_INFO apSpeakers, uint16_t awCount)
{
    std::string text = Line("OnSpeakerList", awCount);
    for (uint16_t i = 0; i < awCount; ++i) {
        const auto& s = apSpeakers[i];
        // The order is the destination user, the speaker, the mic index and the two media flags,
        // then the audio sample rate and the video size. Width and height are two separate values,
        // not "640x480".
        text += " [" + Line("speaker", s.i64DstUserId, s.i64SpeakerId, s.byMicIndex, s.byHasAudio, s.byHasVideo,
                            s.oAudio.iSampleRate, s.oVideo.wWidth, s.oVideo.wHeight) + "]";
    }
    Add(text);
}

void SinkRecorder::OnApplyMicRs(uint8_t abyMicIndex) { Add(Line("OnApplyMicRs", abyMicIndex)); }
void SinkRecorder::OnBeginSpeak(uint8_t abyMicIndex) { Add(Line("OnBeginSpeak", abyMicIndex)); }

void SinkRecorder::OnNotify5330(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_A>* apRecord)
{
    // OnNotify5333 reads the same two fields from another instance of the same template, so the
    // name at the start is what tells the two lines apart.
    Add(Line("OnNotify5330", apRecord->i64UserId, apRecord->i64Value));
}

void SinkRecorder::OnNotify5332(uint8_t abyValue, uint64_t ai64Value, int64_t ai64Value2)
{
    // The first 64-bit value is unsigned and the second signed, so the same all-ones bits show as
    // 18446744073709551615 in one place and -1 in the other.
    Add(Line("OnNotify5332", abyValue, ai64Value, ai64Value2));
}

void SinkRecorder::OnNotify5333(const STRU_CL_CRS_TWO_IDS<RECORD_ID_MEDIA_REQUEST_C>* apRecord)
{
    Add(Line("OnNotify5333", apRecord->i64UserId, apRecord->i64Value));
}

void SinkRecorder::OnNotify5512(const RKN_STRU_NOTIFY_5512_ITEM* apItems, uint16_t awCount, uint8_t abyValue)
{
    // The whole count is logged but only the first item's values, and that item is read without
    // looking at awCount: the array must hold at least one.
    Add(Line("OnNotify5512", awCount, apItems[0].i64Value1, apItems[0].i64Value2, abyValue));
}

void SinkRecorder::OnGiveMic(int64_t a, int64_t b) { Add(Line("OnGiveMic", a, b)); }

void SinkRecorder::OnMicTimeChanged(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyMinutes)
{
    Add(Line("OnMicTimeChanged", ai64UserId, abyMicIndex, abyMinutes));
}

void SinkRecorder::OnNotify5412(int64_t a, int32_t b) { Add(Line("OnNotify5412", a, b)); }

void SinkRecorder::OnManageMicStateNotify(int64_t ai64UserId, uint8_t abyMicIndex, uint8_t abyType, bool abState)
{
    // The bool is written as 1 or 0, so a true state ends the line with " 1".
    Add(Line("OnManageMicStateNotify", ai64UserId, abyMicIndex, abyType, abState));
}

void SinkRecorder::OnNotify5374(int64_t a, uint8_t b) { Add(Line("OnNotify5374", a, b)); }

void SinkRecorder::OnAVSChanged(int32_t aiType, uint16_t awCount, PRKN_STRU_AVS_INFO apServers)
{
    // The type and the count come first, then one unbracketed "avs" group of name, iIp and wPort
    // for each server.
    std::string text = Line("OnAVSChanged", aiType, awCount);
    for (uint16_t i = 0; i < awCount; ++i)
        text.append(" ").append(Line("avs", apServers[i].pszName, apServers[i].iIp, apServers[i].wPort));
    Add(text);
}

void SinkRecorder::OnMicListJson(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSpRoom,
                                 int32_t aiSp, int32_t aiVipExp)
{
    // The three room-wide values follow the count directly, before the first mic group, so a
    // prefix can match them without knowing any mic.
    std::string text = Line("OnMicListJson", awCount, aiSpRoom, aiSp, aiVipExp);
    for (uint16_t i = 0; i < awCount; ++i)
        text += " [" + Line("mic", apMics[i].sMicIndex, apMics[i].bySupportVideo, apMics[i].oAudio.iSampleRate,
                            apMics[i].i64ManagerId) + "]";
    Add(text);
}

void SinkRecorder::OnMicListJson2015(PRKN_STRU_QX_CL_CRS_MIC_INFO_JSON apMics, uint16_t awCount, int32_t aiSr,
                                     int32_t aiS, int32_t aiV)
{
    // Takes the same record type as OnMicListJson but logs the audio codec and channels instead of
    // the sample rate and the manager, so the two lines cannot be compared group by group.
    std::string text = Line("OnMicListJson2015", awCount, aiSr, aiS, aiV);
    for (uint16_t i = 0; i < awCount; ++i)
        text += " [" + Line("mic", apMics[i].sMicIndex, apMics[i].oAudio.byCodec, apMics[i].oAudio.byChannels) + "]";
    Add(text);
}

void SinkRecorder::OnNotify5561(int64_t a, uint8_t b, uint8_t c) { Add(Line("OnNotify5561", a, b, c)); }

void SinkRecorder::OnApplyWatchVipRS(int64_t a, int64_t b, uint8_t c, uint8_t d)
{
    Add(Line("OnApplyWatchVipRS", a, b, c, d));
}

void SinkRecorder::OnApplyWatchVipRQ(const RKN_STRU_APPLY_WATCH_VIP* apApplies, uint16_t awCount)
{
    // Logs the full count but only the first application, which must exist.
    Add(Line("OnApplyWatchVipRQ", awCount, apApplies[0].i64UserId, apApplies[0].i64VipUserId));
}

void SinkRecorder::OnVipCancleWatching(const RKN_STRU_VIP_WATCHER* apWatchers, uint16_t awCount)
{
    // As in OnApplyWatchVipRQ, entry 0 is read whatever the count says.
    Add(Line("OnVipCancleWatching", awCount, apWatchers[0].i64UserId, apWatchers[0].i64WatcherUserId));
}

// ---- value-added sink ------------------------------------------------------

void SinkRecorder::OnSendGiftResult(uint8_t abyResult, int64_t ai64Value, int32_t aiValue, const char* apText,
                                    int32_t aiValue2)
{
    Add(Line("OnSendGiftResult", abyResult, ai64Value, aiValue, apText, aiValue2));
}

void SinkRecorder::OnGiftNotify(int64_t a, int64_t b, int32_t c, const char* d, int32_t e, int32_t f, int32_t g,
                                int32_t h, int32_t i)
{
    Add(Line("OnGiftNotify", a, b, c, d, e, f, g, h, i));
}

void SinkRecorder::OnGiftNotifyEx(int64_t a, int64_t b, int32_t c, const char* d, int32_t e, int32_t f, int32_t g,
                                  int32_t h, int32_t i, const char* j, const char* k, uint8_t l, const char* m)
{
    // The first nine values stand in the same order as in OnGiftNotify; the two texts, the secret
    // flag and the greeting follow as values ten to thirteen.
    Add(Line("OnGiftNotifyEx", a, b, c, d, e, f, g, h, i, j, k, l, m));
}

void SinkRecorder::OnOffLineGiftNotify(int64_t a, int64_t b, int32_t c, const char* d, int32_t e, int32_t f,
                                       int32_t g, int32_t h, int32_t i, const char* j, const char* k, uint8_t l,
                                       const char* m, int32_t n)
{
    // The thirteen values of OnGiftNotifyEx in the same order, with the gift type as the
    // fourteenth and last.
    Add(Line("OnOffLineGiftNotify", a, b, c, d, e, f, g, h, i, j, k, l, m, n));
}

void SinkRecorder::OnNotify5528(const STRU_CRS_CL_GIFT_NOTIFY_5528_ID* r)
{
    // One element stands for each array, index 9 of abyFlag and index 1 of aiValue5; the other
    // elements do not appear in the log.
    Add(Line("OnNotify5528", r->i64FromUserId, r->szFromName, r->szGiftName, r->abyFlag[9], r->aiValue5[1]));
}

void SinkRecorder::OnNotify5589(const STRU_CL_CRS_GIFT_AWARD_EX* r)
{
    Add(Line("OnNotify5589", r->i64FromUserId, r->szFromName, r->szGiftName, r->szText2));
}

void SinkRecorder::OnBalanceNotify(int64_t ai64Balance) { Add(Line("OnBalanceNotify", ai64Balance)); }

void SinkRecorder::OnNotify5531(uint8_t abyValue, const char* apText) { Add(Line("OnNotify5531", abyValue, apText)); }

void SinkRecorder::OnNotify5530(const STRU_CL_CRS_LOUDSPEAKER_ID* r)
{
    Add(Line("OnNotify5530", r->i64UserId, r->byType, r->body.szControl, r->body.szContent));
}

void SinkRecorder::OnLoudSpeaker(const STRU_CRS_CL_LOUDSPEAKER_EX_ID* r)
{
    // Of the extra data only the length is logged, not its content.
    Add(Line("OnLoudSpeaker", r->i64UserId, r->szName, r->byType, r->wExtraLength, r->body.szContent));
}

void SinkRecorder::OnAwardPropNotify(int32_t aiMark, int64_t ai64UserId, const char* apUserName, int32_t aiGiftId,
                                     int32_t aiValue, int32_t aiCount, PRKN_STRU_AWARD_EXTRA_DATA apAwards)
{
    std::string text = Line("OnAwardPropNotify", aiMark, ai64UserId, apUserName, aiGiftId, aiValue, aiCount);
    // aiCount serves both as a logged value and as the number of "award" groups; with zero the
    // line ends at the count and apAwards is not read.
    for (int32_t i = 0; i < aiCount; ++i)
        text.append(" ").append(Line("award", apAwards[i].iCount, apAwards[i].iTimes, apAwards[i].iPoints));
    Add(text);
}

void SinkRecorder::OnAwardPropInfo(int32_t a, int64_t b, const char* c, int32_t d, int32_t e, int32_t aiCount,
                                   const int64_t* apValues)
{
    std::string text = Line("OnAwardPropInfo", a, b, c, d, e, aiCount);
    // The values are appended bare after their count: two values 10 and 20 end the line with "2 10
    // 20".
    for (int32_t i = 0; i < aiCount; ++i) text.append(" ").append(std::to_string(apValues[i]));
    Add(text);
}

void SinkRecorder::OnNotify5536(int64_t a, const char* b, int32_t c, int32_t d, int64_t e)
{
    Add(Line("OnNotify5536", a, b, c, d, e));
}

void SinkRecorder::OnFireWorksNotify(int64_t a, const char* b, int32_t c, int32_t d, int64_t e, const char* f)
{
    Add(Line("OnFireWorksNotify", a, b, c, d, e, f));
}

void SinkRecorder::OnSendLikeNotify(int64_t ai64UserId) { Add(Line("OnSendLikeNotify", ai64UserId)); }

void SinkRecorder::OnLiveZovuMoneyChageNotify(const STRU_CRS_CL_MONEY_CHANGE_JSON* apRecord)
{
    Add(Line("OnLiveZovuMoneyChageNotify", apRecord->szTotal));
}

void SinkRecorder::OnLiveZovuLevelExpChangeNotify(uint16_t a, int64_t b, const char* c, int32_t d, int32_t e,
                                                  int64_t f, uint16_t g)
{
    Add(Line("OnLiveZovuLevelExpChangeNotify", a, b, c, d, e, f, g));
}

void SinkRecorder::OnAwardPropNotifyJson(int64_t a, const char* b, int64_t c, const char* d, int32_t e,
                                         const char* f, int32_t g, const char* h, const char* i)
{
    // The balance and the prize value arrive as text, so they are logged character for character,
    // without any number formatting.
    Add(Line("OnAwardPropNotifyJson", a, b, c, d, e, f, g, h, i));
}

// ---- push sink -------------------------------------------------------------

void SinkRecorder::OnMpsNotify(uint8_t abyTextType, const char* apText)
{
    // The message goes into the event's bytes, not into the line, so a test can compare it whole
    // even when it holds spaces. The null check is needed because a std::string cannot be built
    // from a null pointer; here null becomes an empty string, not "(null)".
    Add(Line("OnMpsNotify", abyTextType), apText != nullptr ? std::string(apText) : std::string());
}
