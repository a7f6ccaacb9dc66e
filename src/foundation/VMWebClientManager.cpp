/*
 * Runs the launch steps and keeps what the network code shares: service hosts, the current user,
 * the listening screen and links to the media and purchase sides. The switch files are fetched
 * straight through the HTTP client on a background queue. Word list and carrier requests carry
 * m_ownReceiver instead, which leads their end back to receiveData or receiveErro, where the path
 * inside the notification name picks the handler. Hosts and location texts are guarded by
 * m_hostLock, user and links by m_userLock, word list waiters by requestListLock; callbacks run
 * after the lock is released.
 */
#include "foundation/VMWebClientManager.h"

#include "RoomKernel/CCheckIllegalWord.h"
#include "foundation/VMFormRequest.h"
#include "foundation/VMUitily.h"
#include "foundation/VMWebClientDelegate.h"
#include "foundation/VMWebClientHTTPDelegate.h"
#include "foundation/WQSystem.h"
#include "platform/Analytics.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/OperationQueue.h"
#include "platform/TextEncoding.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <cctype>

#include <chrono>
#include <utility>
#include <cstdio>

namespace {

// A list that is missing, unreadable or not valid UTF-8 gives nothing, and the extended script
// conversions then leave text unchanged.
std::optional<std::u16string> readCharacterList(std::string_view name)
{
    const auto path = platform::Bundle::main().pathForResource(name, "txt");
    if (!path)
        return std::nullopt;
    const auto text = platform::files::readText(*path);
    if (!text || !platform::utf16::isValidUtf8(*text))
        return std::nullopt;
    return platform::utf16::toUtf16(*text);
}

// Touches no member and takes no lock, which is why the host getters can call it while they hold
// m_hostLock.
std::string hostSetting(const char* key, const char* fallback)
{
    return VMWebClientManager::secureHost(VMWebClientManager::setting(key, fallback));
}

// The time in the query keeps caches from answering for the host.
std::string uncachedQuery(const char* file)
{
    // snprintf cuts a longer text instead of overrunning the buffer.
    // "ISUTF.txt?a=1700000000.123456" takes 29 characters, so the short file names used here fit
    // well.
    char query[96];
    std::snprintf(query, sizeof(query), "%s?a=%f", file,
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    return query;
}

// These paths do two jobs: they are appended to the host for the request and later searched for in
// the notification name. Using the constants in both places keeps sender and receiver in step.
constexpr const char* kWordListPath = "keyword/Word_410.qxw";
constexpr const char* kCarrierPath = "cgi-bin/query_isp.fcgi";

} // namespace

// Forwards the core's own service replies; held by the core for its lifetime.
class VMWebClientManager::OwnReceiver : public VMWebClientHTTPDelegate {
public:
    explicit OwnReceiver(VMWebClientManager& core)
        : m_core(core)
    {
    }
    void receiveData(const platform::Notification& notif) override { m_core.receiveData(notif); }
    void receiveErro(const platform::Notification& notif) override { m_core.receiveErro(notif); }

private:
    // A plain reference, since the core owns this receiver through m_ownReceiver; an owning
    // pointer back would form a cycle.
    VMWebClientManager& m_core;
};

// The constructor and whatever it calls must not come back here: entering a static's
// initialisation again from within it is undefined behaviour.
VMWebClientManager& VMWebClientManager::defaultWebClient()
{
    // Never destroyed: requests still in flight at exit may end into it.
    static auto* client = new VMWebClientManager;
    return *client;
}

VMWebClientManager::VMWebClientManager()
    : string_GB(readCharacterList("gb"))
    , string_BIG5(readCharacterList("big5"))
    , currentVersion(WQSystem::appVersion().value_or(""))
    , m_ownReceiver(std::make_shared<OwnReceiver>(*this))
{
    // Done in the body, when currentVersion is already set. The call also stores the version, so
    // its answer must be kept here; asking again would give false.
    m_isFirstLanuch = isNewVersionWithLocal();
}

void VMWebClientManager::checkIsUTF8()
{
    auto& defaults = platform::UserDefaults::standard();
    // Written before the request is made, so the setting stands even without a network.
    defaults.set("ISUTF8", "1");
    defaults.synchronize();
    // The file is still asked for; its text decides nothing.
    auto request = platform::HttpRequest::get(switchHost() + uncachedQuery("ISUTF.txt"));
    // A switch of the application, nobody's own.
    platform::HttpClient::shared().send(std::move(request), platform::sessionFree([](platform::HttpResponse&) {}),
                                        platform::HttpClient::onQueue(platform::OperationQueue::background()));
}

// The stored list is updated and synchronised before finished is called, and finished is called
// after a failure too, so the waiting start-up goes on either way.
void VMWebClientManager::getLimitCity(platform::BoundCall<void()> finished)
{
    // A switch of the application, which the start-up waits for.
    auto store = platform::sessionFree([finished](platform::HttpResponse& response) {
        auto& defaults = platform::UserDefaults::standard();
        if (auto text = limitCityText(response)) {
            defaults.set("LIMITCITY", std::move(*text));
        } else {
            VLOG_WARN("city list not read: status %ld %s", response.status, response.error.message.c_str());
            // Removing the entry keeps a list from an earlier run from outlasting a failed fetch.
            defaults.removeObjectForKey("LIMITCITY");
        }
        defaults.synchronize();
        finished();
    });
    platform::HttpClient::shared().send(platform::HttpRequest::get(switchHost() + uncachedQuery("limit_city.txt")),
                                        std::move(store),
                                        platform::HttpClient::onQueue(platform::OperationQueue::background()));
}

std::optional<std::string> VMWebClientManager::limitCityText(const platform::HttpResponse& response)
{
    if (!response.succeeded())
        return std::nullopt;
    return replyText(response.text(), false);
}

void VMWebClientManager::getIllegalWordQXW(platform::BoundCall<void(bool saved)> finished)
{
    {
        // The waiter is queued before the request goes out, so even a very quick reply finds it. A
        // call without a callback still fetches the list.
        std::lock_guard lock(requestListLock);
        if (finished)
            m_wordListWaiters.push_back(std::move(finished));
    }
    APISessionFree(webHost() + kWordListPath, std::nullopt, m_ownReceiver);
}

bool VMWebClientManager::saveWordList(const VMFormRequest& request)
{
    // Only a whole list the filter can read replaces the kept copy, in one
    // atomic step: an error page or a cut reply would leave the chat unfiltered.
    std::vector<std::string> words;
    // The tests run from cheap to costly, and the parser sees only a non-empty body with status
    // 200. The parsed words are dropped: parsing serves as the check, and the raw bytes are what
    // is saved.
    if (request.responseStatusCode != 200 || request.responseData.empty()
        || !CCheckIllegalWord::ParseWordFile(request.responseData.data(), request.responseData.size(), words)) {
        VLOG_WARN("word list not kept: status %ld, %zu bytes", request.responseStatusCode,
                  request.responseData.size());
        return false;
    }
    if (!VMUitily::defaultUitily().saveFileAtDocmuent(request.responseData, "Word_410.qxw")) {
        VLOG_ERROR("word list could not be saved in Documents");
        return false;
    }
    return true;
}

// One result answers everybody waiting. If two callers ask before the first reply, that reply
// serves both and the second finds the list empty.
void VMWebClientManager::wordListDone(bool saved)
{
    std::vector<platform::BoundCall<void(bool)>> waiters;
    {
        std::lock_guard lock(requestListLock);
        waiters.swap(m_wordListWaiters);
    }
    // The waiters run from a local list without the lock, so one that asks for the word list again
    // joins the new queue and not the one being walked.
    for (auto& waiter : waiters)
        waiter(saved);
}

// --- The core's own receiver ---------------------------------------------------

void VMWebClientManager::receiveData(const platform::Notification& notif)
{
    // The pointer form of any_cast gives null for another type instead of throwing; the shared
    // pointer inside may be empty as well, hence the double test.
    const auto* request = std::any_cast<std::shared_ptr<VMFormRequest>>(&notif.object);
    if (!request || !*request)
        return;
    VLOG_DEBUG("notif.name开始--%s", notif.name.c_str());
    if (notif.name.find(kWordListPath) != std::string::npos)
        wordListDone(saveWordList(**request));
    else if (notif.name.find(kCarrierPath) != std::string::npos)
        carrierReply(**request);
    // Comes after the handlers and also for a name that matched neither path. receiveErro needs no
    // such step, as a failed request has already left the list.
    removeRequest(*request);
}

// A failed word list request must still end in wordListDone, or its waiters would stay queued
// until some later request.
void VMWebClientManager::receiveErro(const platform::Notification& notif)
{
    VLOG_DEBUG("receiveErro %s", notif.name.c_str());
    if (notif.name.find(kCarrierPath) != std::string::npos)
        carrierFailed();
    else if (notif.name.find(kWordListPath) != std::string::npos)
        wordListDone(false);
}

// --- Carrier lookup ---------------------------------------------------------------

void VMWebClientManager::getNetWorkType()
{
    API(carrierHost() + kCarrierPath, std::nullopt, m_ownReceiver);
}

// Reads the single character after the key. "isp_nu=4" gives 4, "isp_nu=12" gives 1 and "isp_nu=x"
// gives 0; a reply without the key, or ending right after it, gives nothing.
std::optional<int32_t> VMWebClientManager::carrierNumberFromReply(std::string_view bytes)
{
    const std::string text = platform::encoding::toUtf8(bytes, "GB18030");
    const std::string_view key = "isp_nu=";
    const auto at = text.find(key);
    if (at == std::string::npos || at + key.size() >= text.size())
        return std::nullopt;
    // The cast matters because isdigit is undefined for negative values, which a byte of a
    // multi-byte character can be where char is signed.
    const unsigned char digit = static_cast<unsigned char>(text[at + key.size()]);
    return std::isdigit(digit) ? digit - '0' : 0;
}

void VMWebClientManager::carrierReply(const VMFormRequest& request)
{
    std::string_view bytes(reinterpret_cast<const char*>(request.responseData.data()), request.responseData.size());
    if (auto number = carrierNumberFromReply(bytes)) {
        m_networkType.store(*number);
        m_isGetNerWorkType.store(true);
        setLocationInfo(request.responseString());
    }
    // Outside the test: without a number in the reply the media side is told the type stored
    // before.
    tellMediaNetworkType(m_networkType.load());
}

// The lookup counts as finished and the media side hears 0, but m_networkType is not touched and
// keeps its earlier value.
void VMWebClientManager::carrierFailed()
{
    m_isGetNerWorkType.store(true);
    tellMediaNetworkType(0);
}

std::shared_ptr<VMMediaNetworkLink> VMWebClientManager::mediaNetworkLink() const
{
    std::lock_guard lock(m_userLock);
    return m_mediaLink.lock();
}

void VMWebClientManager::tellMediaNetworkType(int32_t type)
{
    // The strong pointer keeps the receiver alive during the call, and m_userLock is already free,
    // so the receiver may call back into this class.
    if (auto link = mediaNetworkLink())
        link->OnCheckNetWorkType(type);
}

void VMWebClientManager::setMediaNetworkLink(std::weak_ptr<VMMediaNetworkLink> link)
{
    std::lock_guard lock(m_userLock);
    m_mediaLink = std::move(link);
}

// didFinishLaunching uses this link to add the transaction observer, so it has to be set before
// that call to take effect there.
void VMWebClientManager::setPurchaseObserverLink(std::weak_ptr<VMPurchaseObserverLink> link)
{
    std::lock_guard lock(m_userLock);
    m_purchaseLink = std::move(link);
}

std::string VMWebClientManager::networkTypeString() const
{
    const int32_t type = networkType();
    // 4 and 5 give the first name; every other number, 0 included, gives the second.
    return type == 4 || type == 5 ? "联通" : "电信";
}

std::string VMWebClientManager::locationInfo() const
{
    std::lock_guard lock(m_hostLock);
    // Returned as a copy, since another thread may replace the text as soon as the lock is
    // released.
    return m_locationInfo;
}

void VMWebClientManager::setLocationInfo(std::string info)
{
    std::lock_guard lock(m_hostLock);
    m_locationInfo = std::move(info);
}

std::string VMWebClientManager::locationCity() const
{
    std::lock_guard lock(m_hostLock);
    return m_locationCity;
}

void VMWebClientManager::setLocationCity(std::string city)
{
    std::lock_guard lock(m_hostLock);
    m_locationCity = std::move(city);
}

// --- Process-wide values -------------------------------------------------------------

bool VMWebClientManager::isNewVersionWithLocal()
{
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.stringForKey("userDefaultsLocalVersion") == currentVersion)
        return false;
    // Stored at once, so each change of version is reported a single time: going from "1.0" to
    // "1.1", the first call gives true and the next false.
    defaults.set("userDefaultsLocalVersion", currentVersion);
    defaults.synchronize();
    return true;
}

std::string VMWebClientManager::getChannelId() const
{
    auto& uitily = VMUitily::defaultUitily();
    // Strings are taken with get because dump would add quotes. The comma stays even when a part
    // is empty: 7 and "a" give "7,a", while 7 and null give "7,".
    auto text = [](const nlohmann::json& value) {
        if (value.is_string())
            return value.get<std::string>();
        if (value.is_number())
            return value.dump();
        return std::string();
    };
    return text(uitily.getVelmoraFatherChannelID()) + "," + text(uitily.getVelmoraSonChannelID());
}

std::string VMWebClientManager::getDeviceToken() const
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.synchronize();
    return defaults.stringForKey("token");
}

void VMWebClientManager::saveDeviceToken(const std::optional<std::string>& token)
{
    // No token keeps the stored one, whereas an empty text replaces it.
    if (!token)
        return;
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("token", *token);
    defaults.synchronize();
}

bool VMWebClientManager::getUserIsLogOut() const
{
    return platform::UserDefaults::standard().boolForKey("isLogOut");
}

void VMWebClientManager::clearData()
{
    setCurrentUserItem(nullptr);
    setHttpDelegate({});
}

std::string VMWebClientManager::webHost() const
{
    std::lock_guard lock(m_hostLock);
    // A host set by setServiceHosts wins. Otherwise the setting is looked up on each call, so a
    // changed user default takes effect without a restart.
    return m_webHost ? *m_webHost : hostSetting("VMWebHost", "https://www.velmora.com/");
}

std::string VMWebClientManager::switchHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_switchHost ? *m_switchHost : hostSetting("VMSwitchHost", "https://cdn.velmora.com/");
}

std::string VMWebClientManager::listServiceHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_listServiceHost ? *m_listServiceHost : hostSetting("VMListServiceHost", "https://list.velmora.com:2080/");
}

std::string VMWebClientManager::carrierHost() const
{
    const std::string own = setting("VMCarrierHost", "");
    // Without a host of its own, the carrier lookup follows setListServiceHost. listServiceHost
    // takes m_hostLock, so do not call this with that lock held.
    return own.empty() ? listServiceHost() : secureHost(own);
}

void VMWebClientManager::setListServiceHost(std::string host)
{
    std::lock_guard lock(m_hostLock);
    m_listServiceHost = secureHost(std::move(host));
}

// The user defaults come first, then the bundle's info dictionary, then the fallback. An empty
// text counts as missing in both places.
std::string VMWebClientManager::setting(const char* key, const std::string& fallback)
{
    if (std::string value = platform::UserDefaults::standard().stringForKey(key); !value.empty())
        return value;
    const auto& info = platform::Bundle::main().infoDictionary();
    if (info.is_object()) {
        if (auto it = info.find(key); it != info.end() && it->is_string() && !it->get<std::string>().empty())
            return it->get<std::string>();
    }
    return fallback;
}

std::string VMWebClientManager::secureHost(std::string host)
{
    // Kept empty, so that callers can still recognise a missing host; a lone slash would look like
    // a value.
    if (host.empty())
        return host;
    if (host.back() != '/')
        host += '/';
    constexpr std::string_view plain = "http://";
    // A text without this exact prefix, such as an https one, is returned with at most the slash
    // added.
    if (host.compare(0, plain.size(), plain) != 0)
        return host;
    // Host part without user, port or path.
    std::string_view rest = std::string_view(host).substr(plain.size());
    rest = rest.substr(0, rest.find('/'));
    // The user part must go before the port is cut: "localhost:x@other" has to yield "other",
    // while cutting at the colon first would yield "localhost" and leave the host on plain http.
    if (auto at = rest.rfind('@'); at != std::string_view::npos)
        rest = rest.substr(at + 1);
    std::string_view name = rest;
    // A bracketed IPv6 name contains colons itself, so it is cut after the bracket: "[::1]:8080"
    // gives "[::1]". Without a closing bracket npos + 1 wraps to 0, the name is empty and the host
    // becomes https.
    if (!name.empty() && name.front() == '[')
        name = name.substr(0, name.find(']') + 1);
    else
        name = name.substr(0, name.find(':'));
    const bool loopback = name == "localhost" || name == "[::1]" || name.rfind("127.", 0) == 0;
    // Only the scheme is exchanged; user, port and path stay as they were.
    return loopback ? host : "https://" + host.substr(plain.size());
}

// An empty text is stored as a set value too, so afterwards the getter returns "" and no longer
// looks at the settings or the fallback.
void VMWebClientManager::setServiceHosts(std::string webHost, std::string switchHost)
{
    std::lock_guard lock(m_hostLock);
    m_webHost = secureHost(std::move(webHost));
    m_switchHost = secureHost(std::move(switchHost));
}

void VMWebClientManager::didFinishLaunching()
{
    VLOG_INFO("version %s, product %d", currentVersion.c_str(), VMUitily::defaultUitily().velmoraProductID());
    auto& uitily = VMUitily::defaultUitily();
    uitily.loadLocalizedString();
    // The initial values are written once, so choices the user makes later survive the next
    // launch.
    if (!uitily.getAppIsFirstLanuch()) {
        uitily.setAppIsFirstLanuch();
        uitily.setSaveUserLogin(true);
        uitily.setUserTipUnReadSetting(false);
        uitily.setSoundTipWhenWWAN(1);
        uitily.setMessageTipWhenWWAN(1);
        uitily.setStopReceiveVideoWhenWWAN(0);
    }
    {
        auto& defaults = platform::UserDefaults::standard();
        defaults.set("userDefaultsLocalVersion", currentVersion);
        defaults.synchronize();
    }
    // Outside the first-launch block, so the audio switch is put back to 1 at every start.
    uitily.setUserSwitchAudioIndex(1);
    uitily.deleteFileAtTemporary();
    auto& analytics = platform::Analytics::shared();
    analytics.start(uitily.velmoraUmengShareKey(), 1, getChannelId());
    analytics.updateOnlineConfig();
    analytics.setAppVersion(currentVersion);
    const auto& info = platform::Bundle::main().infoDictionary();
    // The mere presence of the key decides: even with the value false, no transaction observer is
    // added.
    if (!(info.is_object() && info.contains("IS_BRISEL"))) {
        std::shared_ptr<VMPurchaseObserverLink> purchases;
        {
            std::lock_guard lock(m_userLock);
            purchases = m_purchaseLink.lock();
        }
        if (purchases)
            purchases->addTransactionObserver();
    }
}

std::shared_ptr<VMCurrentUserLink> VMWebClientManager::currentUserLink() const
{
    std::lock_guard lock(m_userLock);
    return m_currentUser;
}

// Passing a null item clears m_currentUserItem as well, so a link never stays paired with the item
// of an earlier user.
void VMWebClientManager::setCurrentUserLink(std::shared_ptr<VMCurrentUserLink> user)
{
    setCurrentUser(nullptr, std::move(user));
}

std::shared_ptr<VMCurrentUserItem> VMWebClientManager::currentUserItem() const
{
    std::lock_guard lock(m_userLock);
    return m_currentUserItem;
}

void VMWebClientManager::setCurrentUser(std::shared_ptr<VMCurrentUserItem> item, std::shared_ptr<VMCurrentUserLink> link)
{
    // The old user is released outside the lock: its destructor may reach back here.
    std::shared_ptr<VMCurrentUserItem> oldItem;
    std::shared_ptr<VMCurrentUserLink> oldLink;
    // Taken after the two locals are declared, because locals are destroyed in reverse order: the
    // lock is released first, then the old link and the old item.
    std::lock_guard lock(m_userLock);
    oldItem = std::exchange(m_currentUserItem, std::move(item));
    oldLink = std::exchange(m_currentUser, std::move(link));
}

std::shared_ptr<VMWebClientDelegate> VMWebClientManager::delegate() const
{
    std::lock_guard lock(m_userLock);
    return m_delegate.lock();
}

void VMWebClientManager::setDelegate(std::weak_ptr<VMWebClientDelegate> delegate)
{
    std::lock_guard lock(m_userLock);
    m_delegate = std::move(delegate);
}

namespace {

void tellScreen(std::function<void(VMWebClientDelegate&)> event)
{
    // The client's own news (the network, the public room lists) reaches
    // whichever screen listens when it lands, whoever is logged in.
    platform::MainLoop::main().post(platform::sessionFree([event = std::move(event)] {
        // The screen is held strongly for the length of the event; when none is listening, the
        // event is dropped and not kept for later.
        if (auto screen = VMWebClientManager::defaultWebClient().delegate())
            event(*screen);
    }));
}

} // namespace

void VMWebClientManager::OnNetWorkStatus(int32_t status)
{
    // The status is captured by value because the event runs on the main loop, after this method
    // may have returned.
    tellScreen([status](VMWebClientDelegate& screen) { screen.OnNetWorkStatus(status); });
}

void VMWebClientManager::OnStoreRoomListRefresh()
{
    // The event carries no data, so the screen has to fetch the changed rooms itself.
    tellScreen([](VMWebClientDelegate& screen) { screen.OnStoreRoomListRefresh(); });
}

void VMWebClientManager::OnRecentRoomListRefresh()
{
    tellScreen([](VMWebClientDelegate& screen) { screen.OnRecentRoomListRefresh(); });
}
