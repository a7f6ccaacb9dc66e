// The console's anchor: `golive` as the anchor's live-room screen goes live.
// It asks the web API for a room, starts the capture kit, logs in to the room
// server as the room's owner through the room service, and lets the push URL
// the server sends start the push; it prints a "live" line for each step and,
// while pushing, how many frames have gone out. stop() ends the push and
// leaves the room. Main thread; the push URL is heard on the kernel thread and
// handed to the capture kit there, as the room service does, and printed on
// the main thread.
#pragma once

#include "platform/CallbackScope.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

class ConsoleRoomScreen;
class NSObjectXX;
class MediaRoomLink;
class VMRoomItem;

class ConsoleBroadcast {
public:
    // How long the push may take to connect once the broadcast was asked for.
    static constexpr std::chrono::milliseconds kPushTimeout{60000};
    // The first "frames sent" line comes this long after the push began, the
    // next ones at the second interval.
    static constexpr std::chrono::milliseconds kFirstReport{1000};
    static constexpr std::chrono::milliseconds kReportInterval{5000};

    explicit ConsoleBroadcast(std::shared_ptr<ConsoleRoomScreen> screen);
    ~ConsoleBroadcast();
    ConsoleBroadcast(const ConsoleBroadcast&) = delete;
    ConsoleBroadcast& operator=(const ConsoleBroadcast&) = delete;

    // Starts the broadcast; `answered` is called once: true when the push is
    // running, false when a step failed (its "error" line printed and what was
    // started undone).
    void start(NSObjectXX& api, std::function<void(bool live)> answered);
    // The broadcast the anchor's room screen runs once its pre-live panel's
    // start button was tapped: the same lines, from what the screen and the
    // capture kit show (`loggedIn` tells when the screen's owner login has
    // succeeded); `answered` as for start().
    void startOnScreen(std::function<bool()> loggedIn, std::function<void(bool live)> answered);
    // The screen's own close ends that broadcast: this prints what was sent
    // and stops watching, touching neither the capture nor the room login.
    void releaseToScreen();
    bool onScreen() const { return m_onScreen; }
    // From start() until stop() or a failure.
    bool active() const { return m_active; }
    // The room the anchor broadcasts in (0 before the allocation answered).
    int64_t roomId() const { return m_roomId; }
    // Ends the push and the room login; prints what was sent.
    void stop();

private:
    // A new attempt at going live: nothing heard yet, the push's time starts.
    void begin(std::function<void(bool)> answered);
    void allocated(const std::shared_ptr<VMRoomItem>& room, const nlohmann::json& info);
    void ownerLogin(bool accepted, const std::string& reason);
    void pushUrl(const std::string& url);
    void screenLoggedIn();
    void watch();
    void reportFrames(const char* lead);
    void fail(const std::string& reason);
    void answer(bool live);
    void tearDown();

    std::shared_ptr<ConsoleRoomScreen> m_screen;
    std::shared_ptr<MediaRoomLink> m_link;
    std::function<void(bool)> m_answered;
    bool m_active = false;
    bool m_loggingIn = false;  // the owner login was sent
    bool m_heardUrl = false;
    bool m_pushing = false;
    bool m_retrying = false;   // a failed connection was reported
    bool m_onScreen = false;   // the room screen runs the broadcast
    std::function<bool()> m_screenLoggedIn;
    std::string m_heldUrl;     // heard before the screen's login was told
    int64_t m_roomId = 0;
    std::chrono::milliseconds m_deadline{};    // on the main loop's clock
    std::chrono::milliseconds m_nextReport{};
    // Last: answers and push URLs heard after the broadcast went are dropped.
    platform::CallbackScope m_scope{platform::CallbackScope::outlivesSessions};
};
