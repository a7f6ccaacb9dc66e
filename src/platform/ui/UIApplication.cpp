/*
 * Keeps the application's state and its windows, and passes system events on to the delegate.
 * Events that change the state store the new one first, then call the delegate, then post the
 * notification, so both listeners read the state already changed. Windows are bare pointers in two
 * lists, one in order of appearance and one in order of becoming key. Hiding a window takes it out
 * of neither list, so windowGone must be called before a window is destroyed.
 */
#include "platform/ui/UIApplication.h"

#include "platform/NotificationCenter.h"
#include "platform/ui/UIWindow.h"

#include <algorithm>

namespace ui {

namespace {
// Observers of the application's state hear it after the delegate, as the
// platform orders them.
void announce(const char* name) { platform::NotificationCenter::defaultCenter().post(name); }
} // namespace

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
    // Sorts a copy, so m_windows keeps its order of appearance. The sort is stable: windows A, B
    // and C at levels 0, 1 and 0 come out as A, C, B.
    std::vector<UIWindow*> list = m_windows;
    std::stable_sort(list.begin(), list.end(),
                     [](UIWindow* a, UIWindow* b) { return a->windowLevel() < b->windowLevel(); });
    return list;
}

std::vector<UIWindow*> UIApplication::visibleWindows() const
{
    std::vector<UIWindow*> list = windows();
    std::erase_if(list, [](UIWindow* w) { return w->isHidden(); });
    return list;
}

// The delegate finishes launching while the state is still inactive, and hears of the activation
// only afterwards.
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
    announce("UIApplicationWillResignActiveNotification");
}

void UIApplication::enterBackground()
{
    // An active application passes through inactive first, so the delegate hears the resign before
    // the background event. One that is already inactive is not told to resign a second time.
    if (m_state == ApplicationState::Active)
        resignActive();
    m_state = ApplicationState::Background;
    if (m_delegate)
        m_delegate->applicationDidEnterBackground(*this);
    announce("UIApplicationDidEnterBackgroundNotification");
}

void UIApplication::enterForeground()
{
    m_state = ApplicationState::Inactive;
    if (m_delegate)
        m_delegate->applicationWillEnterForeground(*this);
    announce("UIApplicationWillEnterForegroundNotification");
}

void UIApplication::becomeActive()
{
    m_state = ApplicationState::Active;
    if (m_delegate)
        m_delegate->applicationDidBecomeActive(*this);
    announce("UIApplicationDidBecomeActiveNotification");
}

bool UIApplication::receiveURL(const std::string& url, const std::string& sourceApplication)
{
    if (!m_delegate)
        return false;
    if (sourceApplication.empty())
        return m_delegate->openURL(*this, url);
    return m_delegate->openURLSourceApplication(*this, url, sourceApplication);
}

void UIApplication::receiveDeviceToken(const std::string& deviceToken)
{
    if (m_delegate)
        m_delegate->didRegisterForRemoteNotifications(*this, deviceToken);
}

void UIApplication::receiveRemoteNotification(const std::string& payloadJson)
{
    if (m_delegate)
        m_delegate->didReceiveRemoteNotification(*this, payloadJson);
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
    m_keyOrder.clear();
    m_remoteRegistered = false;
    m_badge = 0;
}

void UIApplication::windowBecameVisible(UIWindow* window)
{
    // Showing a window again neither duplicates it nor moves it among windows of its level.
    if (std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        m_windows.push_back(window);
}

void UIApplication::windowBecameKey(UIWindow* window)
{
    windowBecameVisible(window);
    // Removed first so that a window is listed once, at its latest turn: with A, B in the list,
    // making A key again gives B, A.
    std::erase(m_keyOrder, window);
    m_keyOrder.push_back(window);
}

void UIApplication::windowGone(UIWindow* window)
{
    std::erase(m_windows, window);
    std::erase(m_keyOrder, window);
}

UIWindow* UIApplication::keyWindow() const
{
    // Searched from the latest: when A and then B were made key, hiding B yields A, and showing B
    // again yields B, because its entry stayed in the list.
    for (auto it = m_keyOrder.rbegin(); it != m_keyOrder.rend(); ++it)
        if (!(*it)->isHidden())
            return *it;
    return nullptr;
}

UIWindow* UIApplication::mainWindow() const
{
    if (m_delegate)
        if (UIWindow* window = m_delegate->mainWindow())
            return window;
    return keyWindow();
}

} // namespace ui
