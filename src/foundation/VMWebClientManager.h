// The older HTTP core of the web API and the process-wide values around it:
// form requests whose end reaches the sender's receiver under the URL text,
// block requests whose reply text reaches a handler, the launch steps, the
// carrier lookup, the remote switch files, the word-list download, the
// logged-in user, and the script-conversion lock and lists. One instance,
// created on first use from any thread and never released. Requests may start
// on any thread; receivers and handlers run on the main thread.
//
// It lives below the data model, which reaches the logged-in user and the
// screen delegate through it; services above reach back only through the
// links declared here (VMCurrentUserLink, VMMediaNetworkLink). The older side
// services that send through it stand above, in web_api's
// VMOlderServiceClient.
#pragma once

#include "platform/HttpClient.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/UserSession.h"
#include "platform/XPath.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// What the foundation needs of the logged-in user; the data model's logged-in
// user item provides it when it becomes the current user.
class VMCurrentUserLink {
public:
    virtual ~VMCurrentUserLink() = default;
    virtual std::string password() const = 0;
    virtual void saveCurrentUserLogIn() = 0;
};

// What the core needs of the mic media service (a service above it): the
// carrier number after each carrier lookup. Main thread.
class VMMediaNetworkLink {
public:
    virtual ~VMMediaNetworkLink() = default;
    virtual void OnCheckNetWorkType(int32_t networkType) = 0;
    // The room configuration text of the core's own lookup, nothing when it failed.
    virtual void OnGetRoomMicCifInfo(const std::optional<std::string>& text) { (void)text; }
};

// What the core's launch step needs of the older purchase manager (a library
// above it, which the app shell links): its registration with the payment
// queue. Main thread.
class VMPurchaseObserverLink {
public:
    virtual ~VMPurchaseObserverLink() = default;
    virtual void addTransactionObserver() = 0;
};

class VMWebClientDelegate;
class VMWebClientHTTPDelegate;
class VMFormRequest;
class VMCurrentUserItem;
class VMTreasureModel;

class VMWebClientManager {
public:
    static VMWebClientManager& defaultWebClient();

    VMWebClientManager(const VMWebClientManager&) = delete;
    VMWebClientManager& operator=(const VMWebClientManager&) = delete;

    // Held by the script conversions around their whole work; nothing else
    // takes it. Plain and non-recursive: never convert while holding it.
    std::mutex localLock;

    // "gb.txt" and "big5.txt" among the resources, as 16-bit units: the unit at
    // position n of one corresponds to the unit at position n of the other.
    // Nothing when the file is missing or unreadable. Read-only after creation.
    const std::optional<std::u16string> string_GB;
    const std::optional<std::u16string> string_BIG5;

    // --- Form requests ---------------------------------------------------------
    // The parameters: nothing (a GET), or the fields of a form POST in order
    // (also when empty).
    using Parameters = std::optional<platform::HttpFields>;

    // The receiver of the next form request sent without one of its own, not
    // owned; read when a request starts.
    std::shared_ptr<VMWebClientHTTPDelegate> httpDelegate() const;
    void setHttpDelegate(std::weak_ptr<VMWebClientHTTPDelegate> receiver);

    // Each request is bound to its receiver when it starts: the one passed
    // with it, or else httpDelegate. A sender that may run off the main thread
    // passes itself as the receiver: setting httpDelegate and then sending is
    // not one step, so another thread's sender could slip in between and take
    // the reply.
    using Receiver = std::weak_ptr<VMWebClientHTTPDelegate>;

    // URL escaped once for sending; 10 s; sent also when offline.
    void API(const std::string& url, const Parameters& parameters, std::optional<Receiver> receiver = std::nullopt);
    // As API, for public data that serves every user in turn (the word list,
    // the gift catalogue): its answer reaches the receivers whichever session
    // runs when it comes, so one asked for at the login gate lands after the
    // login. It joins only another such request.
    void APISessionFree(const std::string& url, const Parameters& parameters,
                        std::optional<Receiver> receiver = std::nullopt);
    // Offline: nothing happens. Fields only when there are some.
    void APIMethod(const std::string& url, const Parameters& parameters, const std::string& method,
                   std::optional<Receiver> receiver = std::nullopt);
    // Offline: nothing happens. cookie ("name=value") is the request's only one.
    void APIHttpCookie(const std::string& url, const Parameters& parameters, const std::string& cookie,
                       std::optional<Receiver> receiver = std::nullopt);
    // Offline: nothing happens. The URL text is sent unchanged (already escaped).
    void NEWAPI(const std::string& url, const Parameters& parameters, std::optional<Receiver> receiver = std::nullopt);

    // A request asked while the same one (URL, method and fields) is in flight
    // is not sent again: its receiver hears the reply of the one in flight.
    bool isRequestingWithRequest(const VMFormRequest& request) const;
    // Receivers may call it at the end of receiveData; the core has already
    // taken a finished or failed request out of the list, so it changes nothing then.
    void removeRequest(const std::shared_ptr<VMFormRequest>& request);
    // The form requests in flight.
    std::vector<std::shared_ptr<VMFormRequest>> requestList() const;

    // --- Block requests --------------------------------------------------------
    // The reply text, or nothing when there was no reply or it was not text in
    // the expected encoding. Main thread, once per call; its maker says whose
    // it is (BoundCall.h): the road hands it every end.
    using TextHandler = platform::BoundCall<void(std::optional<std::string> text)>;
    // GET without parameters, else a POST of "&key=value" for each field, the
    // values as given (the caller escapes them as its service expects; only
    // "&", "=" and "+" are escaped here) and non-ASCII characters as "?"; 20 s;
    // the URL text sent unchanged. A block request asked while the same one is
    // in flight shares its reply.
    // On the queue of the plain block requests, apart from the others': the
    // older services' anchor index (VMOlderServiceClient::APIBlock).
    void APIBlock(const std::string& url, const Parameters& parameters, TextHandler handler);
    void APIBlockHander(const std::string& url, const Parameters& parameters, TextHandler handler);
    // The reply is read as GB18030.
    void APIBlockGBK(const std::string& url, const Parameters& parameters, TextHandler handler);
    bool isRequestingWithBlockRequest(const std::string& url, const Parameters& parameters) const;
    // A block request's body: "&key=value" for each field as described above.
    static std::string blockBody(const platform::HttpFields& fields);
    // A block reply as text: UTF-8 as it stands, or GB18030 decoded; nothing
    // when the bytes are not text in that encoding.
    static std::optional<std::string> replyText(std::string_view bytes, bool gb18030);
    size_t blockRequestCount() const;

    // Test seam: the form and block request time-outs (10 s and 20 s).
    void setRequestTimeouts(std::chrono::milliseconds form, std::chrono::milliseconds block);

    // --- Launch and process-wide values ------------------------------------------
    // Launch: from now on server text travels as UTF-8 ("ISUTF8" = "1"); the
    // remote switch file is still fetched in the background, its text decides
    // nothing.
    void checkIsUTF8();
    // Launch: the limited-city list "limit_city.txt" from the content host into
    // "LIMITCITY" (UTF-8 text, names split by "|"), read on a background
    // queue; a failed read or bytes that are not UTF-8 remove the key.
    // finished runs on that queue after the store.
    void getLimitCity(platform::BoundCall<void()> finished = {});
    // The text kept under "LIMITCITY" for a city-list reply; nothing (the key
    // removed) when the read failed or the bytes are not UTF-8.
    static std::optional<std::string> limitCityText(const platform::HttpResponse& response);
    // Launch, main thread: the display script, the first-launch settings, the
    // audio switch, the daily clean-up of the temporary pictures and the start
    // of the analytics service.
    void didFinishLaunching();
    // Launch: downloads "keyword/Word_410.qxw" from the web host and keeps it
    // as "Word_410.qxw" in Documents, where the illegal-word front reads it the
    // next time it is created. Only a successful, non-empty answer replaces the
    // kept copy. finished (main thread) tells whether the copy was replaced.
    void getIllegalWordQXW(platform::BoundCall<void(bool saved)> finished = {});

    // The carrier lookup; the reply sets networkType, isGetNerWorkType and
    // locationInfo, and the mic media service is told the number either way.
    void getNetWorkType();
    int32_t networkType() const { return m_networkType.load(); }
    void setNetworkType(int32_t type) { m_networkType.store(type); }
    bool isGetNerWorkType() const { return m_isGetNerWorkType.load(); }
    void setIsGetNerWorkType(bool done) { m_isGetNerWorkType.store(done); }
    // "联通" for 4 and 5, "电信" for anything else.
    std::string networkTypeString() const;
    // The carrier number in a carrier reply: the one character after "isp_nu="
    // of the GB18030 text (0 when it is no digit); nothing without one.
    static std::optional<int32_t> carrierNumberFromReply(std::string_view bytes);
    std::string locationInfo() const;
    void setLocationInfo(std::string info);
    std::string locationCity() const;
    void setLocationCity(std::string city);

    // The mic media service, not owned; told the carrier number.
    void setMediaNetworkLink(std::weak_ptr<VMMediaNetworkLink> link);
    std::shared_ptr<VMMediaNetworkLink> mediaNetworkLink() const;
    // The older purchase manager, not owned; registered with the payment
    // queue by didFinishLaunching when the Info dictionary has no "IS_BRISEL".
    void setPurchaseObserverLink(std::weak_ptr<VMPurchaseObserverLink> link);

    // The application's short version, read at creation.
    const std::string currentVersion;
    // The first launch of this installed version (computed at creation).
    bool isFirstLanuch() const { return m_isFirstLanuch; }
    // Compares "userDefaultsLocalVersion" with currentVersion; when they differ
    // stores the current one and answers true.
    bool isNewVersionWithLocal();
    // The parent and child channel ids joined as "parent,child".
    std::string getChannelId() const;
    std::string getDeviceToken() const;
    void saveDeviceToken(const std::optional<std::string>& token);
    bool getUserIsLogOut() const;
    // No logged-in user and no receiver.
    void clearData();

    // Service hosts, each ending in "/": the Info keys "VMWebHost" (the site the
    // word list comes from), "VMSwitchHost" (the content host of the switch
    // files) and "VMListServiceHost" (the list service's programs, with its
    // port), with https defaults. Plain http is kept only for loopback hosts;
    // any other becomes https. Tests point them at a loopback peer.
    std::string webHost() const;
    std::string switchHost() const;
    std::string listServiceHost() const;
    // The carrier lookup's host: the setting "VMCarrierHost", else the list
    // service's host, where the lookup program runs by default.
    std::string carrierHost() const;
    void setServiceHosts(std::string webHost, std::string switchHost);
    void setListServiceHost(std::string host);
    static std::string secureHost(std::string host);
    // A host or port setting: the user defaults' text under key (where a
    // settings file puts it), else the Info text, else fallback. Any thread.
    static std::string setting(const char* key, const std::string& fallback);

    // The logged-in user (the data model's item); null before a login or a
    // restored login and after a log-out. Any thread: the pointer is swapped
    // whole under a lock, the item guards its own cross-thread members.
    std::shared_ptr<VMCurrentUserItem> currentUserItem() const;
    // Called where the item's type is complete (the model and above), which
    // this library may not include; the same object becomes the link below.
    template <class Item>
    void setCurrentUserItem(std::shared_ptr<Item> user)
    {
        static_assert(std::is_base_of_v<VMCurrentUserLink, Item>, "the logged-in user item");
        setCurrentUser(user, user);
    }
    void setCurrentUserItem(std::nullptr_t) { setCurrentUser(nullptr, nullptr); }

    // The logged-in user as far as this library reaches it. Setting a bare
    // link (foundation tests) leaves no item.
    std::shared_ptr<VMCurrentUserLink> currentUserLink() const;
    void setCurrentUserLink(std::shared_ptr<VMCurrentUserLink> user);

    // The screen delegate, not owned: null once the screen is gone. Read it at
    // delivery time.
    std::shared_ptr<VMWebClientDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VMWebClientDelegate> delegate);
    // Tell the screen delegate of a reachability change and of changed
    // collected or recent rooms: queued to the main thread from any thread,
    // and told to the delegate there at that time.
    void OnNetWorkStatus(int32_t status);
    void OnStoreRoomListRefresh();
    void OnRecentRoomListRefresh();

    // The treasure products the data model reads in; main thread only.
    std::vector<std::shared_ptr<VMTreasureModel>> product_1_list;

private:
    VMWebClientManager();
    class OwnReceiver;

    struct InFlight {
        std::shared_ptr<VMFormRequest> request;
        // One per caller: the first one's receiver and those of the duplicates
        // that joined it.
        std::vector<std::weak_ptr<VMWebClientHTTPDelegate>> receivers;
        // The callers' session: one of another session never joins, and none
        // hears the reply once it has ended.
        platform::UserSession::Generation session = 0;
    };
    struct BlockInFlight {
        std::string url;
        Parameters postData;
        bool gbk = false;
        std::vector<TextHandler> handlers;
        platform::UserSession::Generation session = 0; // the callers': another session's never joins
    };

    // session: the callers' (0: public data, nobody's).
    void startForm(std::shared_ptr<VMFormRequest> request, std::optional<Receiver> receiver,
                   platform::UserSession::Generation session);
    void startForm(std::shared_ptr<VMFormRequest> request, std::optional<Receiver> receiver)
    {
        startForm(std::move(request), std::move(receiver), platform::UserSession::ofThisWork());
    }
    void formEnded(const std::shared_ptr<VMFormRequest>& request);
    void startBlock(const std::string& url, const Parameters& parameters, TextHandler handler, bool gbk,
                    platform::OperationQueue& queue);
    std::shared_ptr<VMFormRequest> makeForm(const std::string& sentUrl, const std::string& name,
                                            const Parameters& parameters, std::string method);
    // The core's own receivers of its service requests.
    void receiveData(const platform::Notification& notif);
    void receiveErro(const platform::Notification& notif);
    void carrierReply(const VMFormRequest& request);
    void carrierFailed();
    bool saveWordList(const VMFormRequest& request);
    void wordListDone(bool saved);
    void tellMediaNetworkType(int32_t type);
    void setCurrentUser(std::shared_ptr<VMCurrentUserItem> item, std::shared_ptr<VMCurrentUserLink> link);

    mutable std::mutex m_hostLock;
    std::optional<std::string> m_webHost;
    std::optional<std::string> m_switchHost;
    std::optional<std::string> m_listServiceHost;
    std::string m_locationInfo;
    std::string m_locationCity;

    // Guards the two in-flight lists; never held while a request starts or a
    // receiver runs.
    mutable std::mutex requestListLock;
    std::vector<InFlight> m_requestList;
    std::vector<BlockInFlight> m_blockRequestList;
    std::weak_ptr<VMWebClientHTTPDelegate> m_httpDelegate;
    std::shared_ptr<OwnReceiver> m_ownReceiver;
    std::atomic<int64_t> m_formTimeoutMs{10000};
    std::atomic<int64_t> m_blockTimeoutMs{20000};
    std::vector<platform::BoundCall<void(bool)>> m_wordListWaiters;  // under requestListLock

    std::atomic<int32_t> m_networkType{0};
    std::atomic<bool> m_isGetNerWorkType{false};
    bool m_isFirstLanuch = false;
    std::weak_ptr<VMMediaNetworkLink> m_mediaLink;  // under m_userLock
    std::weak_ptr<VMPurchaseObserverLink> m_purchaseLink;  // under m_userLock

    platform::OperationQueue webHttpQueue{"webHttpQueue"};
    platform::OperationQueue webHttpQueueHander{"webHttpQueueHander"};

    mutable std::mutex m_userLock;
    std::shared_ptr<VMCurrentUserItem> m_currentUserItem;
    std::shared_ptr<VMCurrentUserLink> m_currentUser;
    std::weak_ptr<VMWebClientDelegate> m_delegate;
};
