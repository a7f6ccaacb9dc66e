// Network reachability as the shell reads it (0 none, 1 cellular, 2 Wi-Fi).
// With a status source (the program sets systemStatus) the notifier watches
// the kernel's link, address and route events over netlink on a thread of
// its own; after each burst it reads the source again on the main loop and,
// when the status changed, posts "kReachabilityChangedNotification" there.
// Without a source it is the scriptable stand-in the tests drive: the status
// changes only when told. Main thread, except the watcher, which only posts.
//
// It does not tell what kind of link carries the traffic beyond what the
// route table says; it is not a connectivity check.
#pragma once

#include "platform/CallbackScope.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <thread>

class AppReachability {
public:
    static AppReachability& shared();
    AppReachability();
    ~AppReachability();
    AppReachability(const AppReachability&) = delete;
    AppReachability& operator=(const AppReachability&) = delete;

    int currentStatus() const { return m_status; }
    // Sets the status and posts the change notification on the main loop.
    void setStatus(int status);

    // Where the live status comes from; empty: the stand-in.
    void setStatusSource(std::function<int()> source);
    // Starts watching the kernel's events when there is a source, reading the
    // status once now; false when the kernel refuses the netlink socket. The
    // stand-in has nothing to watch and answers true.
    bool startNotifier();
    // Stops and joins the watcher.
    void stopNotifier();

    // The status this machine's route table gives (/proc/net/route with the
    // interfaces of /sys/class/net).
    static int systemStatus();
    // A route table and interface folder read as a status: no default route
    // is none, a cellular interface is cellular, anything else counts as Wi-Fi.
    static int statusFromRoutes(std::string_view routeTable, const std::filesystem::path& interfaces);

private:
    void watch(int netlinkFd, int wakeFd);
    void refresh();

    int m_status = 2;
    std::function<int()> m_source;
    std::thread m_watcher;
    int m_wakeFd = -1;
    std::atomic<bool> m_refreshPosted{false};
    // Last: the refreshes the watcher posted die with this object.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
