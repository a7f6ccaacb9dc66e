// The web API client's core, as far as the app foundation leans on it: the
// lock of the script conversions, the extended simplified/traditional lists,
// the launch steps that set the foundation's switches, and the logged-in user
// behind a narrow link. One process-wide instance, created on first use from
// any thread and never released; the web API layer grows it.
#pragma once

#include <functional>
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

class VMWebClientDelegate;
class VMCurrentUserItem;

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

    // Launch: from now on server text travels as UTF-8 ("ISUTF8" = "1"); the
    // remote switch file is still fetched in the background, its text decides
    // nothing.
    void checkIsUTF8();
    // Launch, main thread: the display script, the first-launch settings, the
    // audio switch, the daily clean-up of the temporary pictures and the start
    // of the analytics service.
    void didFinishLaunching();
    // Launch: downloads "keyword/Word_410.qxw" from the web host and keeps it
    // as "Word_410.qxw" in Documents, where the illegal-word front reads it the
    // next time it is created. Only a successful, non-empty answer replaces the
    // kept copy. finished (main thread) tells whether the copy was replaced.
    void getIllegalWordQXW(std::function<void(bool saved)> finished = {});

    // Service hosts, each ending in "/": the Info keys "VMWebHost" (the site the
    // word list comes from) and "VMSwitchHost" (the content host of the switch
    // file), with our defaults. Tests point them at a loopback peer.
    std::string webHost() const;
    std::string switchHost() const;
    void setServiceHosts(std::string webHost, std::string switchHost);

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

private:
    VMWebClientManager();
    void setCurrentUser(std::shared_ptr<VMCurrentUserItem> item, std::shared_ptr<VMCurrentUserLink> link);

    mutable std::mutex m_hostLock;
    std::optional<std::string> m_webHost;
    std::optional<std::string> m_switchHost;

    mutable std::mutex m_userLock;
    std::shared_ptr<VMCurrentUserItem> m_currentUserItem;
    std::shared_ptr<VMCurrentUserLink> m_currentUser;
    std::weak_ptr<VMWebClientDelegate> m_delegate;
};
