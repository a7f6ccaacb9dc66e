// Named broadcasts between parts of the program. post() calls the observers of
// the name synchronously on the posting thread, in the order they were added;
// postOnMain() does the same later on the main loop, unless the center has
// gone by then (a notice serves whoever is logged in: a log-out drops none).
// Any thread may add, remove and post. Observers added during a post miss
// that post; observers removed during a post (themselves or others) are not
// called after the removal. A post already running on another thread may still be inside a
// removed observer's callback when removeObserver returns. An observer that
// throws, whatever it throws, is caught and logged, and the post goes on to
// the next (platform/ThrownWork.h, where a test program fails its case
// instead).
#pragma once

#include "platform/CallbackScope.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

struct Notification {
    std::string name;
    std::any object;            // the sender or a value it hands along
    nlohmann::json userInfo;    // null when the poster gives none
};

class NotificationCenter {
public:
    using Token = uint64_t;  // 0 is never a valid token
    using Callback = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The program's centre, never destroyed.
    static NotificationCenter& defaultCenter();

    // An empty name observes every notification. owner may be null; it only
    // serves removeObserver(owner...).
    Token addObserver(std::string name, const void* owner, Callback cb);
    void removeObserver(Token t);
    void removeObserver(const void* owner);
    void removeObserver(const void* owner, std::string_view name);

    // Whether anything observes name (an observer of every name counts): a
    // poster with nobody listening can stop the work that makes the posts.
    bool hasObservers(std::string_view name) const;
    // fn runs each time name gains an observer while it had none (also an
    // observer of every name), on the adding thread once addObserver's work is
    // done, so such a poster can start again. removeObserver(token) drops it.
    Token onFirstObserver(std::string name, std::function<void()> fn);

    void post(std::string name, std::any object = {}, nlohmann::json userInfo = nullptr);
    void postOnMain(std::string name, std::any object = {}, nlohmann::json userInfo = nullptr);

private:
    struct Observer {
        Token token = 0;
        std::string name;
        const void* owner = nullptr;
        Callback cb;
        std::atomic<bool> removed{false};
    };

    struct FirstObserverHandler {
        Token token = 0;
        std::string name;
        std::shared_ptr<std::function<void()>> fn;
    };

    bool hasObserversLocked(std::string_view name) const;

    mutable std::mutex lock_;
    std::vector<std::shared_ptr<Observer>> observers_;
    std::vector<FirstObserverHandler> firstObserverHandlers_;
    Token nextToken_ = 1;
    // Last, so it goes first: what postOnMain left on the loop.
    CallbackScope m_scope{CallbackScope::outlivesSessions};
};

} // namespace platform
