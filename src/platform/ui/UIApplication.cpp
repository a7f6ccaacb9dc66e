#include "platform/ui/UIApplication.h"

#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace ui {

UIApplication& UIApplication::sharedApplication()
{
    static UIApplication* app = new UIApplication; // lives until exit
    return *app;
}

bool UIApplication::openURL(const std::string& url)
{
    UIKIT_ASSERT_MAIN();
    if (url.empty())
        return false;
    m_opened.push_back(url);
    return true;
}

std::vector<UIWindow*> UIApplication::windows() const
{
    std::vector<UIWindow*> list = m_windows;
    std::stable_sort(list.begin(), list.end(),
                     [](UIWindow* a, UIWindow* b) { return a->windowLevel() < b->windowLevel(); });
    return list;
}

void UIApplication::launch()
{
    m_state = ApplicationState::Inactive;
    if (m_delegate)
        m_delegate->didFinishLaunching(*this);
    becomeActive();
}

void UIApplication::resignActive()
{
    m_state = ApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillResignActive(*this);
}

void UIApplication::enterBackground()
{
    if (m_state == ApplicationState::Active)
        resignActive();
    m_state = ApplicationState::Background;
    if (m_delegate)
        m_delegate->applicationDidEnterBackground(*this);
}

void UIApplication::enterForeground()
{
    m_state = ApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillEnterForeground(*this);
}

void UIApplication::becomeActive()
{
    m_state = ApplicationState::Active;
    if (m_delegate)
        m_delegate->applicationDidBecomeActive(*this);
}

bool UIApplication::receiveURL(const std::string& url, const std::string& sourceApplication)
{
    if (!m_delegate)
        return false;
    if (sourceApplication.empty())
        return m_delegate->openURL(*this, url);
    return m_delegate->openURLSourceApplication(*this, url, sourceApplication);
}

void UIApplication::reset()
{
    m_delegate = nullptr;
    m_state = ApplicationState::Inactive;
    m_idleTimerDisabled = false;
    m_statusBarStyle = 0;
    m_statusBarHidden = false;
    m_opened.clear();
    m_windows.clear();
    m_keyWindow = nullptr;
    m_remoteRegistered = false;
    m_badge = 0;
}

void UIApplication::windowBecameVisible(UIWindow* window)
{
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void UIApplication::windowBecameKey(UIWindow* window)
{
    windowBecameVisible(window);
    m_keyWindow = window;
}

void UIApplication::windowGone(UIWindow* window)
{
    std::erase(m_windows, window);
    if (m_keyWindow == window)
        m_keyWindow = m_windows.empty() ? nullptr : m_windows.back();
}

} // namespace ui
