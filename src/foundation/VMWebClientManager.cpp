#include "foundation/VMWebClientManager.h"

#include "foundation/VMUitily.h"
#include "platform/Analytics.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/Log.h"
#include "platform/OperationQueue.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

#include <chrono>
#include <utility>
#include <cstdio>

namespace {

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

std::string hostSetting(const char* key, const char* fallback)
{
    const auto& info = platform::Bundle::main().infoDictionary();
    std::string host = fallback;
    if (info.is_object()) {
        if (auto it = info.find(key); it != info.end() && it->is_string() && !it->get<std::string>().empty())
            host = it->get<std::string>();
    }
    if (host.back() != '/')
        host += '/';
    return host;
}

} // namespace

VMWebClientManager& VMWebClientManager::defaultWebClient()
{
    static VMWebClientManager client;
    return client;
}

VMWebClientManager::VMWebClientManager()
    : string_GB(readCharacterList("gb"))
    , string_BIG5(readCharacterList("big5"))
{
}

void VMWebClientManager::checkIsUTF8()
{
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("ISUTF8", "1");
    defaults.synchronize();

    // The time in the query keeps caches from answering for the host.
    char query[64];
    std::snprintf(query, sizeof(query), "ISUTF.txt?a=%f",
                  std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count());
    platform::HttpClient::shared().send(platform::HttpRequest::get(switchHost() + query),
                                        [](platform::HttpResponse&) {},
                                        platform::HttpClient::onQueue(platform::OperationQueue::background()));
}

void VMWebClientManager::getIllegalWordQXW(std::function<void(bool saved)> finished)
{
    const std::string url = webHost() + "keyword/Word_410.qxw";
    auto save = [url](const platform::HttpResponse& response) {
        if (!response.succeeded() || response.body.empty()) {
            VLOG_WARN("word list not downloaded from %s: status %ld %s", url.c_str(), response.status,
                      response.error.message.c_str());
            return false;
        }
        if (!VMUitily::defaultUitily().saveFileAtDocmuent(response.body, "Word_410.qxw")) {
            VLOG_ERROR("word list could not be saved in Documents");
            return false;
        }
        return true;
    };
    platform::HttpClient::shared().send(platform::HttpRequest::get(url),
                                        [save, finished](platform::HttpResponse& response) {
                                            const bool saved = save(response);
                                            if (finished)
                                                finished(saved);
                                        });
}

std::string VMWebClientManager::webHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_webHost ? *m_webHost : hostSetting("VMWebHost", "http://www.velmora.com/");
}

std::string VMWebClientManager::switchHost() const
{
    std::lock_guard lock(m_hostLock);
    return m_switchHost ? *m_switchHost : hostSetting("VMSwitchHost", "http://cdn.velmora.com/");
}

void VMWebClientManager::setServiceHosts(std::string webHost, std::string switchHost)
{
    std::lock_guard lock(m_hostLock);
    m_webHost = std::move(webHost);
    m_switchHost = std::move(switchHost);
}

void VMWebClientManager::didFinishLaunching()
{
    auto& uitily = VMUitily::defaultUitily();
    uitily.loadLocalizedString();
    if (!uitily.getAppIsFirstLanuch()) {
        uitily.setAppIsFirstLanuch();
        uitily.setSaveUserLogin(true);
        uitily.setUserTipUnReadSetting(false);
        uitily.setSoundTipWhenWWAN(1);
        uitily.setMessageTipWhenWWAN(1);
        uitily.setStopReceiveVideoWhenWWAN(0);
    }
    uitily.setUserSwitchAudioIndex(1);
    uitily.deleteFileAtTemporary();
    platform::Analytics::shared().start(uitily.velmoraUmengShareKey());
}

std::shared_ptr<VMCurrentUserLink> VMWebClientManager::currentUserLink() const
{
    std::lock_guard lock(m_userLock);
    return m_currentUser;
}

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
