#include "foundation/VMWebClientManager.h"

#include "foundation/VMUitily.h"
#include "platform/Bundle.h"
#include "platform/Files.h"
#include "platform/UserDefaults.h"
#include "platform/Utf16.h"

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
}

std::shared_ptr<VMCurrentUserLink> VMWebClientManager::currentUserLink() const
{
    std::lock_guard lock(m_userLock);
    return m_currentUser;
}

void VMWebClientManager::setCurrentUserLink(std::shared_ptr<VMCurrentUserLink> user)
{
    std::lock_guard lock(m_userLock);
    m_currentUser = std::move(user);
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
