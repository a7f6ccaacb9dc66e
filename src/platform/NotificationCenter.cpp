/*
 * Keeps named observers in one list behind lock_ and delivers each notification from a snapshot of
 * the matching ones, so callbacks run unlocked and may add, remove or post themselves. Removal
 * both erases an observer from the list and sets its removed flag, which is how a post already
 * under way learns of it. First-observer handlers draw tokens from the same counter as observers,
 * so removing by token serves both kinds. The main-loop variant only packs its arguments and later
 * runs the ordinary post.
 */
#include "platform/NotificationCenter.h"

#include "platform/MainLoop.h"
#include "platform/ThrownWork.h"

#include <algorithm>
#include <exception>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    // The local static is initialised once even if several threads arrive together, and since it
    // is a pointer no destructor runs at exit while other threads may still post.
    static NotificationCenter* center = new NotificationCenter();
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* owner, Callback cb)
{
    auto observer = std::make_shared<Observer>();
    observer->name = std::move(name);
    observer->owner = owner;
    observer->cb = std::move(cb);
    std::vector<std::shared_ptr<std::function<void()>>> toTell;
    Token token = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // This check must come before the new observer joins the list, or it would count itself
        // and no handler would ever fire. With handlers for "a" and "b" and an observer on "a"
        // alone, adding an observer with an empty name tells only the handler for "b".
        for (const auto& handler : firstObserverHandlers_)
            if ((observer->name.empty() || observer->name == handler.name) && !hasObserversLocked(handler.name))
                toTell.push_back(handler.fn);
        token = nextToken_++;
        observer->token = token;
        observers_.push_back(observer);
    }
    // The lock is released by now, so a handler may call hasObservers or post without deadlocking.
    // The shared pointers keep a handler alive even if it is removed meanwhile.
    for (const auto& fn : toTell)
        (*fn)();
    return token;
}

// The caller must hold lock_; std::mutex is not recursive, so code already under the lock uses
// this and not hasObservers.
bool NotificationCenter::hasObserversLocked(std::string_view name) const
{
    return std::any_of(observers_.begin(), observers_.end(),
                       [&](const std::shared_ptr<Observer>& o) { return o->name.empty() || o->name == name; });
}

bool NotificationCenter::hasObservers(std::string_view name) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return hasObserversLocked(name);
}

// Registering never runs fn, even if name already has observers; only a later addObserver can.
NotificationCenter::Token NotificationCenter::onFirstObserver(std::string name, std::function<void()> fn)
{
    std::lock_guard<std::mutex> guard(lock_);
    const Token token = nextToken_++;
    firstObserverHandlers_.push_back(
        {token, std::move(name), std::make_shared<std::function<void()>>(std::move(fn))});
    return token;
}

void NotificationCenter::removeObserver(Token t)
{
    std::vector<std::shared_ptr<Observer>> dropped;  // callbacks die outside the lock
    // Declared before the guard, so destroyed after it unlocks: what a function captured may call
    // back into the center as it dies.
    std::vector<std::shared_ptr<std::function<void()>>> droppedHandlers;
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(firstObserverHandlers_, [&](const FirstObserverHandler& h) {
        if (h.token != t)
            return false;
        droppedHandlers.push_back(h.fn);
        return true;
    });
    std::erase_if(observers_, [&](const std::shared_ptr<Observer>& o) {
        if (o->token != t)
            return false;
        o->removed = true;
        dropped.push_back(o);
        return true;
    });
}

// A null owner matches every observer added with a null owner. First-observer handlers have no
// owner and stay.
void NotificationCenter::removeObserver(const void* owner)
{
    std::vector<std::shared_ptr<Observer>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(observers_, [&](const std::shared_ptr<Observer>& o) {
        if (o->owner != owner)
            return false;
        o->removed = true;
        dropped.push_back(o);
        return true;
    });
}

// The name is compared exactly, so an empty one removes just the owner's observers of every name,
// not all of its observers.
void NotificationCenter::removeObserver(const void* owner, std::string_view name)
{
    std::vector<std::shared_ptr<Observer>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    std::erase_if(observers_, [&](const std::shared_ptr<Observer>& o) {
        if (o->owner != owner || o->name != name)
            return false;
        o->removed = true;
        dropped.push_back(o);
        return true;
    });
}

void NotificationCenter::post(std::string name, std::any object, nlohmann::json userInfo)
{
    std::vector<std::shared_ptr<Observer>> targets;
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (auto& o : observers_)
            if (o->name.empty() || o->name == name)
                targets.push_back(o);
    }
    if (targets.empty())
        return;
    const Notification note{std::move(name), std::move(object), std::move(userInfo)};
    for (auto& o : targets) {
        // The flag is read right before each call, without the lock. If A, B and C are in the
        // snapshot and A removes B and adds D, C still runs, while B and D do not.
        if (o->removed.load() || !o->cb)
            continue;
        try {
            o->cb(note);
        } catch (...) {
            ThrownWork::caught("observer of " + note.name);
        }
    }
}

void NotificationCenter::postOnMain(std::string name, std::any object, nlohmann::json userInfo)
{
    // std::function needs a copyable callable; the pieces are moved in once.
    auto pieces = std::make_shared<Notification>(Notification{std::move(name), std::move(object), std::move(userInfo)});
    // Observers are picked when this work runs, not when it is queued, so one added in between is
    // called. The pieces can be moved out because the work runs once.
    MainLoop::main().post(m_scope.bind([this, pieces] {
        post(std::move(pieces->name), std::move(pieces->object), std::move(pieces->userInfo));
    }));
}

} // namespace platform
