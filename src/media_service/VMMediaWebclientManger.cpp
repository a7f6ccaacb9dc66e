/*
 * Connects a room's co-host mics to the cohost engine. Opening a room starts the engine and asks a
 * lookup service over HTTP for media servers; the reply is parsed on the lookup queue and the
 * connection continues on the main thread. Later calls switch single mics on or off, apply lists
 * of mic changes, and run the user's own speaking, whose encoded frames come from VMCaptureMedia.
 * Nearly every engine call on a mic depends on m_isQueryAvsSuc, and replies are checked against
 * m_currentRoomID because the room may have changed meanwhile.
 */
#include "media_service/VMMediaWebclientManger.h"

#include "ChatRoomVideoP2P/AvsInterface.h"
#include "foundation/QNCommon.h"
#include "foundation/VMStringCategory.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientManager.h"
#include "media_service/VMCaptureMedia.h"
#include "model/VMAVSInfoItem.h"
#include "model/VMAvsAudioInfoItem.h"
#include "model/VMAvsVideoInfoItem.h"
#include "model/VMCurrentRoomItem.h"
#include "model/VMCurrentUserItem.h"
#include "model/VMMicInfoItem.h"
#include "model/VMUserItem.h"
#include "platform/AppHome.h"
#include "platform/Bundle.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/Percent.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <charconv>
#include <cstdlib>
#include <filesystem>

namespace {

constexpr std::string_view kCrsHall = "crshall={";
constexpr std::chrono::milliseconds kLookupTimeout{5000};

// Reads a number from the start of text and ignores what follows it, so "80abc" gives 80. Empty
// text, a leading space or plus sign, and a value too large for T give no result.
template <class T>
std::optional<T> parseNumber(std::string_view text)
{
    T value{};
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr == text.data())
        return std::nullopt;
    return value;
}

// The leading decimal integer of text (digits after an optional "-").
template <class T>
std::optional<T> leadingNumber(std::string_view text)
{
    // Cuts off everything after the digits: "12,(x" gives 12. Text without a digit, such as a lone
    // "-", gives no result.
    size_t n = 0;
    if (n < text.size() && text[n] == '-')
        ++n;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9')
        ++n;
    return parseNumber<T>(text.substr(0, n));
}

std::string hostWithPort(const std::optional<std::string>& overridden, const char* infoKey, const char* fallback,
                         int port)
{
    // An override set through setLookupHosts wins over the setting. A host that already contains a
    // colon keeps its own port; otherwise the given one is appended.
    std::string host = overridden ? *overridden : VMWebClientManager::setting(infoKey, fallback);
    if (host.find(':') == std::string::npos)
        host.append(":").append(std::to_string(port));
    return host;
}

int32_t avsAudioDrawDataProc(void* context, char* data, int32_t size)
{
    // The context is the mic index as text, stored by beginSpeakWithMicInfoItem. A null context
    // counts as mic 0, and a call without data plays nothing.
    const int32_t index = context ? std::atoi(static_cast<const char*>(context)) : 0;
    if (data) {
        VLOG_DEBUG("audio.p:%d", index);
        VMMediaWebclientManger::defaultWebClient().playMicAudio(data, size, index);
    }
    return 0;
}

} // namespace

VMMediaWebclientManger& VMMediaWebclientManger::defaultWebClient()
{
    static VMMediaWebclientManger service;
    return service;
}

VMMediaWebclientManger::VMMediaWebclientManger()
{
    // These records are built once and reused for every room. Each gets a speaker with audio and
    // video items from the start, so that later code has somewhere to write the channel ids; ID 0
    // stands until a mic change brings a user.
    for (int32_t index = 0; index < kMicCount; ++index) {
        auto mic = std::make_shared<VMMicInfoItem>(index, true, 0xFFFF, 1000, 1000, 0, 1000);
        auto speaker = std::make_shared<VMUserItem>();
        speaker->ID = 0;
        speaker->audioInfoItem = std::make_shared<VMAvsAudioInfoItem>();
        speaker->videoInfoItem = std::make_shared<VMAvsVideoInfoItem>();
        mic->setSpeakerUserItem(speaker);
        m_avsMicInfoList.push_back(mic);
    }
    initVideoAudioWriter();
}

VMMediaWebclientManger::~VMMediaWebclientManger()
{
    // Its posted steps use the lookups and the writer torn down here.
    m_scope.invalidate();
    // Lookups still queued hold a pointer to this object, so they are cancelled before the members
    // go.
    m_lookupQueue.cancelAllOperations();
    if (m_videoWriter)
        avformat_free_context(m_videoWriter);
}

void VMMediaWebclientManger::initVideoAudioWriter()
{
    // The own mic's recording: an MP4 (QuickTime movie) writer with a 176 x 144
    // H.264 input and a mono AAC input, ready for whenever recording is enabled.
    m_movieFilePath = (platform::AppHome::documents() / "Movie.mp4").string();
    VLOG_INFO("%s", m_movieFilePath.c_str());
    std::error_code ec;
    // Clears away the recording of an earlier run. The form with an error code does not throw, and
    // the result is not looked at, since a missing file is the normal case.
    std::filesystem::remove(m_movieFilePath, ec);
    // On failure the writer stays null, which the destructor checks for. This only allocates the
    // context; it neither opens the file nor writes a header.
    if (avformat_alloc_output_context2(&m_videoWriter, nullptr, "mov", m_movieFilePath.c_str()) < 0 || !m_videoWriter) {
        VLOG_WARN("error = cannot make the movie writer");
        return;
    }
    // Streams and their parameters belong to the writer and are freed with it in the destructor.
    if (AVStream* audio = avformat_new_stream(m_videoWriter, nullptr)) {
        audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        audio->codecpar->codec_id = AV_CODEC_ID_AAC;
        audio->codecpar->bit_rate = 64000;
        audio->codecpar->sample_rate = 44100;
        av_channel_layout_default(&audio->codecpar->ch_layout, 1);
    }
    if (AVStream* video = avformat_new_stream(m_videoWriter, nullptr)) {
        video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
        video->codecpar->codec_id = AV_CODEC_ID_H264;
        video->codecpar->width = 176;
        video->codecpar->height = 144;
        video->codecpar->bit_rate = 131072;
        VLOG_INFO("I can add this input");
    } else {
        VLOG_INFO("i can't add this input");
    }
}

std::string VMMediaWebclientManger::avsLookupHost() const
{
    // The lock must be recursive: openAvsMediaWithOurRoom holds it while closeAvsMedia and this
    // method, reached through the lookup, take it again.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return hostWithPort(m_avsLookupHost, "VMAvsLookupHost", "avs.velmora.com", 19807);
}

std::string VMMediaWebclientManger::hallInfoHost() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return hostWithPort(m_hallInfoHost, "VMHallInfoHost", "hall.velmora.com", 18010);
}

void VMMediaWebclientManger::setLookupHosts(std::string avsLookupHost, std::string hallInfoHost)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_avsLookupHost = std::move(avsLookupHost);
    m_hallInfoHost = std::move(hallInfoHost);
}

std::vector<std::shared_ptr<VMAVSInfoItem>> VMMediaWebclientManger::avsInfoList() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The caller gets a copy of the list, so it can walk it without the lock, but the items
    // themselves are shared.
    return m_avsInfoList;
}

void VMMediaWebclientManger::addAvsInfoItem(const std::shared_ptr<VMAVSInfoItem>& item)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_avsInfoList.push_back(item);
}

std::vector<std::shared_ptr<VMMicInfoItem>> VMMediaWebclientManger::avsMicInfoList() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_avsMicInfoList;
}

std::shared_ptr<VMMicInfoItem> VMMediaWebclientManger::speakerMicInfoItem() const
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_speakerMicInfoItem;
}

std::vector<std::shared_ptr<VMMicInfoItem>> VMMediaWebclientManger::roomMicList() const
{
    // Gives an empty list when nobody is logged in or no room is entered, so callers can loop
    // without a check. Most loops here start at element 1 and pass over element 0.
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    auto room = user ? user->currentRoomItem() : nullptr;
    return room ? room->micListCopy() : std::vector<std::shared_ptr<VMMicInfoItem>>{};
}

void VMMediaWebclientManger::needQueryConnAvs(bool need)
{
    m_needQueryAvsSuc = need;
}

// Opening and closing the engine for a room

bool VMMediaWebclientManger::openAvsMediaWithOurRoom(int64_t roomID, int32_t micIndex)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Ends the previous room first, because closing also resets the room and mic index that are
    // set next.
    closeAvsMedia();
    m_currentRoomID = roomID;
    m_currentMicIndex = uint64_t(micIndex);
    m_isBigVideo = false;
    VLOG_INFO("openAvsMediaWithOurRoom aRoomID:%lld", static_cast<long long>(roomID));
    if (!cohost::OpenAvs()) {
        VLOG_WARN("打开avs音视频失败");
        return false;
    }
    m_isOpenAvsSuc = true;
    // Needed besides the reset in getAvsAdressWithRoomID, which sees only a change of room:
    // entering the same room again would otherwise go on with the old count.
    m_getAvsAdressNum = 0;
    m_avsLookupRoomID = roomID;
    // Without a network this reports false, yet the engine stays open and m_isOpenAvsSuc stays
    // set, so the next closeAvsMedia closes it.
    if (VMUitily::defaultUitily().examineNetWorkStatus() == 0)
        return false;
    getAvsAdressWithRoomID(roomID);
    auto& defaults = platform::UserDefaults::standard();
    const std::string key = QNCommon::OnLiveZovuGetVideoPushURLWithIndex(micIndex);
    const std::string pushUrl = defaults.stringForKey(key);
    if (!pushUrl.empty()) {
        const int32_t result = cohost::SetAvsRtmpPushUrl(pushUrl.c_str());
        VLOG_INFO("openAvsMediaWithOurRoom.SetAvsRtmpPushUrl=%d", result);
        // A stored push URL is used once. It is cleared whatever the engine answered, so the next
        // opening does not push to an old stream.
        defaults.set(key, std::string());
    }
    return true;
}

void VMMediaWebclientManger::closeAvsMedia()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // With the room at 0, a late reply for the room just left no longer matches and is dropped by
    // its handler.
    m_currentRoomID = 0;
    m_roomMicNum = 0;
    m_currentMicIndex = 1;
    m_isNeedGetRoomMicInfo = false;
    m_isGetRoomMicInfo = false;
    m_isMicChangeNotify = false;
    m_avsInfoList.clear();
    m_needQueryAvsSuc = false;
    m_isQueryAvsSuc = false;
    // The flag pairs each successful OpenAvs with one CloseAvs, so closing twice, or without
    // having opened, does not reach the engine again.
    if (m_isOpenAvsSuc) {
        m_isOpenAvsSuc = false;
        cohost::CloseAvs();
    }
}

// Media-server lookup

void VMMediaWebclientManger::getAvsAdressWithRoomID(int64_t roomID)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (roomID != m_avsLookupRoomID) {
            // Each room has its own five tries.
            m_avsLookupRoomID = roomID;
            m_getAvsAdressNum = 0;
        }
    }
    const std::string url = "http://" + avsLookupHost() + "/fcgi_bin/get_multavs_crs_info.fcgi?id=" +
                            std::to_string(roomID);
    auto request = platform::HttpRequest::get(platform::percentEscape(url, platform::kPercentKeepUrlLegal));
    request.timeout = kLookupTimeout;
    // The call returns at once; the answer is handled on m_lookupQueue. A transport error and a
    // reply without the expected mark count alike as a failed try.
    platform::HttpClient::shared().send(
        std::move(request),
        platform::UserSession::bound([this, roomID](platform::HttpResponse& response) {
            if (response.error) {
                lookupFailed(roomID);
                return;
            }
            // The reply is converted to UTF-8 first, so both the search here and the parser work
            // on the same text.
            std::string text = platform::encoding::toUtf8(response.text(), VMUitily::defaultUitily().encGB());
            if (text.find(kCrsHall) != std::string::npos)
                OnGetRoomAvsAdress(text);
            else
                lookupFailed(roomID);
        }),
        platform::HttpClient::onQueue(m_lookupQueue));
}

void VMMediaWebclientManger::lookupFailed(int64_t roomID)
{
    // Failures 1 to kMaxLookups - 1 send the request again at once, without a delay; the next one
    // gives up. A missing network ends the tries early. Giving up passes no text to
    // OnGetRoomAvsAdress, which reports code 10 to the delegate.
    const int32_t count = ++m_getAvsAdressNum;
    if (count <= kMaxLookups - 1) {
        VLOG_WARN("Error getAvsAdressWithRoomID 次数：%d", count);
        if (VMUitily::defaultUitily().examineNetWorkStatus() != 0)
            getAvsAdressWithRoomID(roomID);
        else
            OnGetRoomAvsAdress(std::nullopt);
        return;
    }
    OnGetRoomAvsAdress(std::nullopt);
}

std::optional<std::vector<std::string>> VMMediaWebclientManger::valueListWithString(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    std::vector<std::string> values;
    size_t start = 0;
    // Empty fields are kept so that positions stay meaningful: "a,,b" gives three values, and
    // empty text gives one empty value.
    for (;;) {
        const size_t comma = text->find(',', start);
        values.push_back(text->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return values;
}

void VMMediaWebclientManger::OnGetRoomAvsAdress(const std::optional<std::string>& text)
{
    VLOG_INFO("OnGetRoomAvsAdress  aString:%s", text ? text->c_str() : "(null)");
    // No text, or text without the mark, is the failure case that lookupFailed also uses.
    const size_t mark = text ? text->find(kCrsHall) : std::string::npos;
    if (mark == std::string::npos) {
        VLOG_WARN("OnGetRoomAvsAdress 获取失败 aString:%s,self.getAvsAdressNum:%d", text ? text->c_str() : "(null)",
                  int(m_getAvsAdressNum));
        OnOpenRoomAVSResult(10);
        return;
    }
    // The room id follows the mark directly. It is compared before the count is read, so that a
    // late reply of another room is dropped quietly and does not report a failure for the current
    // one.
    const auto roomID = leadingNumber<int64_t>(std::string_view(*text).substr(mark + kCrsHall.size()));
    VLOG_INFO("OnGetRoomAvsAdress theRoomID:%lld,currentRoomID:%lld", static_cast<long long>(roomID.value_or(0)),
              static_cast<long long>(m_currentRoomID.load()));
    if (!roomID || *roomID != m_currentRoomID)
        return;  // another room's reply
    // The number of servers is read from the seventh character on. Shorter text, no digits there
    // or a count below 1 are reported as code 10.
    const auto count = text->size() > 6 ? leadingNumber<int32_t>(std::string_view(*text).substr(6)) : std::nullopt;
    if (!count || *count < 1) {
        OnOpenRoomAVSResult(10);
        return;
    }
    std::vector<std::shared_ptr<VMAVSInfoItem>> servers;
    std::string_view rest = std::string_view(*text).substr(6);
    // Each round takes the next parenthesised group. The loop ends at the count or when the groups
    // run out, so a count of 3 with two groups gives at most two servers.
    for (int32_t group = 0; group < *count; ++group) {
        const size_t open = rest.find('(');
        if (open == std::string_view::npos)
            break;
        const size_t close = rest.find(')', open + 1);
        if (close == std::string_view::npos)
            break;
        const auto fields = valueListWithString(std::string(rest.substr(open + 1, close - open - 1)));
        // Moved on before the group is checked, so that skipping a bad group continues with the
        // one after it and does not read the same one again.
        rest = rest.substr(close + 1);
        if (!fields || fields->size() < 4)
            continue;
        const auto port = parseNumber<int32_t>((*fields)[1]);
        if (!port)
            continue;
        // A group "(h,8000,x,7)" becomes an item made from "7", "h" and 8000; the third field is
        // not used. The port is cut to 16 bits, so 70000 would become 4464.
        servers.push_back(std::make_shared<VMAVSInfoItem>((*fields)[3], (*fields)[0], uint16_t(*port & 0xFFFF)));
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_avsInfoList = std::move(servers);
    }
    // This runs on the lookup queue, while the connection is made on the main thread. The list is
    // stored before the post, so the step finds it in place.
    platform::MainLoop::main().post(m_scope.bind([this] { createAvsMeaiaWithOurRoom(); }));
}

// Room mic configuration

void VMMediaWebclientManger::getRoomInfo(int64_t roomID)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // This lookup has its own room and try count, apart from those of the media-server lookup.
        // A request for the same room keeps the count, which is what lets roomInfoFailed reach its
        // limit.
        if (roomID != m_roomInfoRoomID) {
            m_roomInfoRoomID = roomID;
            m_getRoomMicInfoNum = 0;
        }
    }
    const std::string url =
        "http://" + hallInfoHost() + "/fcgi_bin/get_hall_info.fcgi?id=" + std::to_string(roomID);
    auto request = platform::HttpRequest::get(platform::percentEscape(url, platform::kPercentKeepUrlLegal));
    request.timeout = kLookupTimeout;
    platform::HttpClient::shared().send(
        std::move(request),
        platform::UserSession::bound([this](platform::HttpResponse& response) {
            if (response.error) {
                roomInfoFailed();
                return;
            }
            OnGetRoomMicCifInfo(std::string(response.text()));
        }),
        platform::HttpClient::onQueue(m_lookupQueue));
}

void VMMediaWebclientManger::roomInfoFailed()
{
    const int32_t count = ++m_getRoomMicInfoNum;
    if (count > kMaxLookups - 1) {
        OnGetRoomMicCifInfo(std::nullopt);
        return;
    }
    VLOG_WARN("Error 请求房间信息失败 次数：%d", count);
    // Asks for the room that is current now, which may differ from the one that failed;
    // getRoomInfo then starts its count again. Unlike lookupFailed, this does not look at the
    // network state.
    getRoomInfo(m_currentRoomID);
}

void VMMediaWebclientManger::OnGetRoomMicCifInfo(const std::optional<std::string>& text)
{
    if (!text || text->empty()) {
        OnOpenRoomAVSResult(10);
        return;
    }
    const auto values = VMStringCategory::keyValues(*text);
    // The view points into values, which outlives its uses here. A missing key gives empty text,
    // which parseNumber turns into no result.
    auto value = [&](const char* key) -> std::string_view {
        auto it = values.find(key);
        return it == values.end() ? std::string_view() : std::string_view(it->second);
    };
    const auto hallID = parseNumber<int64_t>(value("hall_id"));
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // A reply counts only for the current room, with the engine open and the information still
    // wanted. Clearing m_isNeedGetRoomMicInfo below makes a second reply for the same room do
    // nothing.
    if (!hallID || *hallID != m_currentRoomID || !m_isOpenAvsSuc || !m_isNeedGetRoomMicInfo)
        return;
    m_isGetRoomMicInfo = true;
    // One more than the reply states: "3" gives 4, and a missing or unreadable value gives 1.
    m_roomMicNum = parseNumber<int32_t>(value("mic_num")).value_or(0) + 1;
    m_isNeedGetRoomMicInfo = false;
    const std::string property(value("av_property"));
    uint32_t micCount = 0;
    uint8_t bigVideo = 0;
    // The engine reads the property text and fills in both outputs. Its mic count is only logged;
    // m_roomMicNum comes from mic_num above.
    cohost::InitAvsAVConfigParam(property.c_str(), &micCount, &bigVideo);
    VLOG_INFO("InitAvsAVConfigParam 调用");
    VLOG_INFO("theString1 %s", property.c_str());
    VLOG_INFO("theRoomMicNum %d", int(micCount));
    VLOG_INFO("isBigVideo1 %d", int(bigVideo));
    m_isBigVideo = bigVideo != 0;
    updateAllAvsMicConfig();
}

void VMMediaWebclientManger::OnOpenRoomAVSResult(int32_t code)
{
    // The delegate is read when the posted step runs, not when it is posted, so one replaced or
    // cleared in between is respected.
    platform::MainLoop::main().post(m_scope.bind([this, code] {
        if (auto* delegate = m_delegate.load())
            delegate->OnConnectionMediaResult(code);
    }));
}

// Receiving the mics

void VMMediaWebclientManger::openAudioMicOfIndex(int32_t index)
{
    if (index <= 13 && m_isQueryAvsSuc) {
        VLOG_INFO("打开麦音频：%d", index);
        cohost::SuspendAvsAudio(uint32_t(index), 1, 0);
    }
    if (m_isQueryAvsSuc && m_currentRoomID >= 1) {
        VLOG_INFO("打开麦音频：%d", index);
        cohost::SuspendAvsAudio(uint32_t(index), 1, 0);
    }
}

void VMMediaWebclientManger::closeAudioMicOfIndex(int32_t index)
{
    // The engine's second argument is 1 to receive and 0 to stop, as this pair of methods shows,
    // although the call is named for suspending. Before the servers are connected nothing is sent.
    VLOG_INFO("关闭麦音频：%d", index);
    if (m_isQueryAvsSuc)
        cohost::SuspendAvsAudio(uint32_t(index), 0, 0);
}

void VMMediaWebclientManger::openVideoMicOfIndex(int32_t index)
{
    if (index <= 13) {
        std::shared_ptr<VMMicInfoItem> entry;
        const auto mics = roomMicList();
        // The room's mic is found by its micIndex, not by its place in the list; empty entries are
        // passed over and the first match is taken.
        for (size_t i = 1; i < mics.size(); ++i)
            if (mics[i] && mics[i]->micIndex == index) {
                entry = mics[i];
                break;
            }
        if (m_isQueryAvsSuc) {
            auto& uitily = VMUitily::defaultUitily();
            const bool on = entry && entry->localVideoOpenState && uitily.getUserSwitchViedoIndex() &&
                            (!uitily.isWWANStatu() || !uitily.getStopReceiveVideoWhenWWAN());
            if (on)
                VLOG_INFO("打开麦视频avs：%d", index);
            else
                VLOG_INFO("关闭麦视频avs：%d", index);
            cohost::SuspendAvsVideo(uint32_t(index), on ? 1 : 0, 0);
        }
    }
    if (m_currentRoomID >= 1 && m_isQueryAvsSuc) {
        VLOG_INFO("打开麦视频avs：%d", index);
        cohost::SuspendAvsVideo(uint32_t(index), 1, 0);
    }
}

void VMMediaWebclientManger::closeVideoMicOfIndex(int32_t index)
{
    VLOG_INFO("关闭麦视频：%d", index);
    if (index <= 13 && m_isQueryAvsSuc)
        cohost::SuspendAvsVideo(uint32_t(index), 0, 0);
    if (m_currentRoomID >= 1 && m_isQueryAvsSuc)
        cohost::SuspendAvsVideo(uint32_t(index), 0, 0);
}

void VMMediaWebclientManger::updateAllAudioMic()
{
    const auto mics = roomMicList();
    const bool audioOn = VMUitily::defaultUitily().getUserSwitchAudioIndex();
    for (size_t i = 1; i < mics.size(); ++i) {
        if (!mics[i])
            continue;
        // A mic is heard only with both the user's general switch and its own switch on. The
        // others are closed explicitly, so calling this after either switch changes brings the
        // engine in line.
        if (audioOn && mics[i]->localAudioOpenState)
            openAudioMicOfIndex(mics[i]->micIndex);
        else
            closeAudioMicOfIndex(mics[i]->micIndex);
    }
}

void VMMediaWebclientManger::updateAllVideoMic()
{
    const auto mics = roomMicList();
    const bool videoOn = VMUitily::defaultUitily().getUserSwitchViedoIndex();
    for (size_t i = 1; i < mics.size(); ++i) {
        if (!mics[i])
            continue;
        // The same two-switch rule as for audio, with the general video switch and the mic's own
        // video state.
        if (videoOn && mics[i]->localVideoOpenState)
            openVideoMicOfIndex(mics[i]->micIndex);
        else
            closeVideoMicOfIndex(mics[i]->micIndex);
    }
}

void VMMediaWebclientManger::updateAllBlackGroundAudioMic()
{
    const auto mics = roomMicList();
    const bool backPlay = platform::UserDefaults::standard().boolForKey("KIsBackPlayGround");
    // This only closes mics, and does nothing when background play is allowed. The mics' own open
    // states are not changed, so updateAllAudioMic can open them again from those states.
    for (size_t i = 1; i < mics.size(); ++i)
        if (mics[i] && !backPlay && mics[i]->localAudioOpenState)
            closeAudioMicOfIndex(mics[i]->micIndex);
}

void VMMediaWebclientManger::openAVS()
{
    // Raised before the loop, because the methods that open and close mics send nothing to the
    // engine while it is false.
    m_isQueryAvsSuc = true;
    VLOG_INFO("ConnMediaServerDone 通过");
    for (const auto& mic : roomMicList()) {
        const auto speaker = mic ? mic->speakerUserItem() : nullptr;
        if (!speaker)
            continue;
        if (!VMUitily::defaultUitily().isNotUserItem(speaker->ID) && mic->micIndex <= 13)
            openAvsMicWithIndexNum(speaker->micIndex);
    }
}

// Mic-change list

void VMMediaWebclientManger::handleAvsMicNotif(const std::vector<MicChange>& list)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Before the servers are connected the first list is parked and later ones do not replace it.
    // The first call after connecting drops the parked list and raises m_isMicChangeNotify; what
    // is then applied below is the list of that call, not the parked one.
    if (!m_isQueryAvsSuc && !m_pendingMicChanges) {
        m_pendingMicChanges = list;
        VLOG_INFO("handleAvsMicNotif");
    } else if (m_isQueryAvsSuc && m_pendingMicChanges) {
        m_pendingMicChanges.reset();
        m_isMicChangeNotify = true;
        VLOG_INFO("isMicChangeNotify");
    }
    if (!m_isQueryAvsSuc || !m_isMicChangeNotify || m_currentRoomID < 1 || m_avsMicInfoList.size() < 2)
        return;
    const auto roomMics = roomMicList();
    for (size_t p = 1; p < m_avsMicInfoList.size(); ++p) {
        const auto& record = m_avsMicInfoList[p];
        const int32_t m = record->micIndex;
        auto speaker = record->speakerUserItem();
        // Element m - 1 of the list, only when the list has it.
        if (!speaker || m < 1 || size_t(m) > list.size())
            continue;
        // Mic numbers start at 1 and the list at 0: mic 1 takes element 0, and mic 13 takes
        // element 12.
        const MicChange& change = list[size_t(m - 1)];
        speaker->ID = change.userID;
        // The user id is taken over in either case, but unchanged channels need no work in the
        // engine, so the mic's streams are left running.
        if (speaker->audioInfoItem && speaker->videoInfoItem && change.audioCH == speaker->audioInfoItem->mulChannelID &&
            change.videoCH == speaker->videoInfoItem->mulChannelID)
            continue;
        if (speaker->audioInfoItem)
            speaker->audioInfoItem->mulChannelID = change.audioCH;
        if (speaker->videoInfoItem)
            speaker->videoInfoItem->mulChannelID = change.videoCH;
        // Until the room's mic configuration has arrived, the new user and channels are only
        // recorded and nothing is opened.
        if (!m_isGetRoomMicInfo)
            continue;
        updateAvsMicCifgWithIndex(m);
        if (m == 13 && m_currentMicIndex == 1)
            openConnectAvsMicWithIndex(13);
        openAvsMicWithIndex(m);
        if (p == m_currentMicIndex) {
            openVideoMicOfIndex(m);
        } else {
            bool keep = false;
            // Videos of mics other than the user's own are closed, with one exception: when the
            // user is on mic 1, mic 13 stays open if the room shows a speaker there whose id
            // passes the user check.
            if (m_currentMicIndex == 1 && m == 13) {
                for (const auto& mic : roomMics) {
                    const auto onMic = mic && mic->micIndex == 13 ? mic->speakerUserItem() : nullptr;
                    if (onMic && !VMUitily::defaultUitily().isNotUserItem(onMic->ID))
                        keep = true;
                }
            }
            if (!keep)
                closeVideoMicOfIndex(m);
        }
    }
}

void VMMediaWebclientManger::updateAvsMicCifgWithIndex(int32_t index)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The engine's mic formats are read only once the servers are connected, the room's
    // configuration has been handed over and a mic change has been seen.
    if (!m_isQueryAvsSuc || !m_isGetRoomMicInfo || !m_isMicChangeNotify)
        return;
    VLOG_INFO("updateAvsMicCifgWithIndex");
    if (index < 0 || size_t(index) >= m_avsMicInfoList.size())
        return;
    cohost::AvsMicVideoConf video;
    cohost::AvsMicAudioConf audio;
    cohost::GetAvsMicVideoConf(uint32_t(index), &video);
    cohost::GetAvsMicAudioConf(uint32_t(index), &audio);
    auto speaker = m_avsMicInfoList[size_t(index)]->speakerUserItem();
    if (!speaker)
        return;
    if (auto v = speaker->videoInfoItem) {
        v->mbyCodecType = video.byCodecType;
        v->mbyFramePerSecond = video.byFramePerSecond;
        v->mwBitCount = 24;
        // Width and height are picked from the same size type and must be changed together. Type 6
        // gives 720 x 1280, type 7 gives 480 x 720, and the rest 432 x 768, the size
        // VMCaptureMedia also uses without a mic.
        v->mwFrameWidth = video.bySizeType == 6 ? 720 : video.bySizeType == 7 ? 480 : 432;
        v->mwFrameHeight = video.bySizeType == 6 ? 1280 : video.bySizeType == 7 ? 720 : 768;
    }
    if (auto a = speaker->audioInfoItem) {
        a->mbyCodecType = audio.byCodecType;
        a->mlSamplesPerSec = audio.lSamplesPerSec;
        a->mwKBitsPerSec = audio.wKBitsPerSec;
        a->mbyBitsPerSample = audio.byBitsPerSample;
        a->mbyChannels = audio.byChannels;
    }
}

// The user's own speaking

bool VMMediaWebclientManger::startLiveZovuSpeaker()
{
    VLOG_INFO("调用直播开始");
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    auto room = user ? user->currentRoomItem() : nullptr;
    if (!room || room->micListCopy().empty()) {
        VLOG_WARN("调用直播开始失败,木有麦列表");
        return false;
    }
    setSpeakerType(1);
    // The broadcast speaks on mic 1. If the room has no such mic, the null item is refused by
    // beginSpeakWithMicInfoItem and the start fails.
    return startSpeaker(room->micInfoItemWithMicIndex(1));
}

void VMMediaWebclientManger::setSpeakerType(int32_t type)
{
    // Types 0 and 1 both start the audio capture and 2 stops it; another value changes nothing.
    if (type == 0 || type == 1)
        startCaptureAudio();
    else if (type == 2)
        stopCaptureAudio();
}

bool VMMediaWebclientManger::startSpeaker(const std::shared_ptr<VMMicInfoItem>& micInfoItem)
{
    VMCaptureMedia::defaultCaptureMedia().setDelegate(this);
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // A repeated start is only logged here; the engine steps below still run again.
        if (m_startSpeaker && micInfoItem && m_speakerMicInfoItem &&
            micInfoItem->speakerUserItem() == m_speakerMicInfoItem->speakerUserItem())
            VLOG_INFO("startCaptureWithMicInfoItem 已经开始录制了。");
    }
    if (!beginSpeakWithMicInfoItem(micInfoItem)) {
        // beginSpeakWithMicInfoItem has already undone its own engine steps. stopSpeaker matters
        // when an earlier start was still active: it then ends the capture too, and otherwise does
        // nothing.
        stopSpeaker();
        VLOG_WARN("beginSpeakWithMicInfoItem");
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_startSpeaker = true;
        // The frame callbacks take their channel ids from this item, so it is stored only after
        // the ids have been filled in.
        m_speakerMicInfoItem = micInfoItem;
    }
    VMCaptureMedia::defaultCaptureMedia().setDelegate(this);
    return true;
}

bool VMMediaWebclientManger::beginSpeakWithMicInfoItem(const std::shared_ptr<VMMicInfoItem>& micInfoItem)
{
    // Without a mic there is no index to speak on: refused before the engine
    // is asked for anything.
    if (!micInfoItem) {
        VLOG_WARN("beginSpeakWithMicInfoItem: no mic");
        return false;
    }
    const int32_t i = micInfoItem->micIndex;
    VLOG_INFO("%d", i);
    if (!cohost::BeginAvsSpeak(uint32_t(i))) {
        VLOG_WARN("startCaptureWithMicInfoItem BeginAvsSpeak 失败 StopAvsSpeak");
        cohost::StopAvsSpeak();
        return false;
    }
    // The steps build on one another, and each failure undoes what came before it: speaking is
    // stopped here, and from the local video step on that is closed as well.
    if (!cohost::SetAvsMicState(uint32_t(i), 1)) {
        VLOG_WARN("startCaptureWithMicInfoItem SetAvsMicState 失败 StopAvsSpeak");
        cohost::StopAvsSpeak();
        return false;
    }
    if (!cohost::OpenAvsLocalVideo("AVMediaTypeVideo", 16, uint32_t(i))) {
        VLOG_WARN("startCaptureWithMicInfoItem OpenAvsLocalVideo 失败 StopAvsSpeak");
        cohost::StopAvsSpeak();
        cohost::CloseAvsLocalVideo();
        return false;
    }
    cohost::AvsLocalAudioInfo audio;
    cohost::GetAvsLocalAudioInfo(&audio);
    cohost::AvsLocalVideoInfo video;
    cohost::GetAvsLocalVideoInfo(&video);
    // The ids must be on the mic before the room link is called, since the link sends the channel
    // ids of this mic to the room server.
    micInfoItem->audioChannelID = uint32_t(audio.ulChannelID);
    micInfoItem->videoChannelID = uint32_t(video.ulChannelID);
    auto* link = m_roomLink.load();
    // Without a link, or with one that keeps the default answer of 0, the start fails: the room
    // would not know which channels to receive.
    if (!link || link->sendSpeakerInfoWithIndex(i) != 1) {
        VLOG_WARN("startCaptureWithMicInfoItem OpenAvsLocalVideo 失败 sendSpeakerInfoWithIndex失败 StopAvsSpeak");
        cohost::StopAvsSpeak();
        cohost::CloseAvsLocalVideo();
        return false;
    }
    // The context lives as long as the engine may call back: one text per mic.
    static std::string contexts[16];
    static std::mutex contextsLock;
    void* context = nullptr;
    {
        std::lock_guard<std::mutex> guard(contextsLock);
        // The low four bits pick the slot, so index 13 uses slot 13 and index 17 would share slot
        // 1. Starting again on the same mic writes the same index into its slot.
        const size_t slot = size_t(i) & 15;
        contexts[slot] = VMUitily::defaultUitily().exchangeCWithInt(i);
        context = contexts[slot].data();
    }
    cohost::SetAvsDataProc(0, avsAudioDrawDataProc, context);
    return true;
}

void VMMediaWebclientManger::stopSpeaker()
{
    VLOG_INFO("stopSpeaker");
    // The exchange lets one of several callers through, so the capture and the engine are stopped
    // once for each successful start.
    if (!m_startSpeaker.exchange(false))
        return;
    // Stopping the capture must happen whoever is logged in by then.
    platform::MainLoop::main().post(
        platform::sessionFree([] { VMCaptureMedia::defaultCaptureMedia().stopCapture(); }));
    // The engine is closed right here, without waiting for the posted capture stop.
    cohost::CloseAvsLocalVideo();
    cohost::StopAvsSpeak();
}

void VMMediaWebclientManger::startZovu()
{
    cohost::SetAvsSendState(0, 1);
    cohost::SetAvsSendState(1, 1);
}

float VMMediaWebclientManger::getDefaultAudioInputDeviceVolume() const
{
    return VMCaptureMedia::defaultCaptureMedia().getDefaultAudioInputDeviceVolume();
}

bool VMMediaWebclientManger::setDefaultAudioInputDeviceVolume(float volume)
{
    // The call behind this returns true and changes nothing, and its counterpart for reading
    // returns 0.
    return VMCaptureMedia::defaultCaptureMedia().setDefaultAudioInputDeviceVolume(volume);
}

void VMMediaWebclientManger::OnVideoDataBuff(const char* buff, unsigned buffLen, uint64_t capTim, bool isKeyFrame)
{
    VLOG_DEBUG("我正在向服务器传视频 =====%lu", static_cast<unsigned long>(capTim));
    // Takes its own reference under the lock, so the mic stays alive during the send even if a new
    // start replaces it. Without a mic the frame goes out on channel 0.
    const auto mic = speakerMicInfoItem();
    cohost::SendAvsVideoFrame(mic ? mic->videoChannelID : 0, buff, buffLen, capTim, isKeyFrame ? 1 : 0);
}

void VMMediaWebclientManger::OnAudioDataBuff(const char* buff, unsigned buffLen, uint64_t capTim)
{
    VLOG_DEBUG("我正在向服务器传音频 ==== %lu", static_cast<unsigned long>(capTim));
    const auto mic = speakerMicInfoItem();
    cohost::SendAvsAudioFrame(mic ? mic->audioChannelID : 0, buff, buffLen, capTim);
}

// Round-trip time and authentication

void VMMediaWebclientManger::CalcRTTAvs(const char* address, int32_t port, int64_t serverID)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    // User id 0 is sent when nobody is logged in, and the port is cut to 16 bits.
    cohost::CalcAvsRTT(user ? user->ID : 0, address, uint16_t(port), serverID);
}

void VMMediaWebclientManger::OnCalcTRR(int32_t rtt, const char* address, uint16_t port)
{
    auto user = VMWebClientManager::defaultWebClient().currentUserItem();
    auto room = user ? user->currentRoomItem() : nullptr;
    // The server is looked up by address and port in the current room, so a measurement that
    // arrives after leaving it finds none. An unchanged time is not passed on, which spares the
    // room needless updates.
    auto server = room && address ? room->avsInfoItem(address, port) : nullptr;
    if (!server || server->roundTripTime == rtt)
        return;
    server->roundTripTime = rtt;
    if (auto* link = m_roomLink.load())
        link->OnCalcTRR(server);
}

void VMMediaWebclientManger::checkAvsAuthRes()
{
    // The room hears of the refusal two seconds later, on the main thread. The scope drops the
    // step if this object is torn down first, and the link is looked up only when the step runs.
    platform::MainLoop::main().postDelayed(std::chrono::milliseconds(2000), m_scope.bind([this] { dealAvsAuthFailed(); }),
                                           this, "dealAvsAuthFailed");
}

void VMMediaWebclientManger::dealAvsAuthFailed()
{
    if (auto* link = m_roomLink.load())
        link->avsAuthFailed();
}

void VMMediaWebclientManger::playMicVideo(const char* data, int32_t, int32_t index, int32_t width, int32_t height)
{
    // Held for the whole delegate call. Frames of several mics can be delivered side by side,
    // while code taking this lock exclusively waits until the running calls are over.
    std::shared_lock hold(m_delegateCalls);
    if (auto* delegate = m_delegate.load())
        delegate->playMicVideo(data, width, height, index);
}

void VMMediaWebclientManger::playConnectMicVideo(const char* data, int32_t, int32_t index, int32_t width,
                                                 int32_t height)
{
    std::shared_lock hold(m_delegateCalls);
    if (auto* delegate = m_delegate.load())
        delegate->playConnectMicVideo(data, width, height, index);
}

int32_t VMMediaWebclientManger::SetAvsRtmpPushUrl(const std::string& url)
{
    return cohost::SetAvsRtmpPushUrl(url.c_str());
}

int32_t VMMediaWebclientManger::SetAvsRtmpPullUrl(int32_t micIndex, const std::string& url)
{
    // Refused before the cast, which would turn -1 into mic 4294967295.
    if (micIndex < 0)
        return 0;
    return cohost::SetAvsRtmpPullUrl(static_cast<uint32_t>(micIndex), url.c_str());
}
