// Small class operations shared by the live-room screens and services: the
// share text that invites friends into a room, the user-default keys under
// which each mic's video push and pull addresses are kept, their clearing, and
// the flag telling whether the live-room screen is open. The address keys are
// formed on the room kernel's thread too (they touch no shared state); the
// rest is called on the main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class QNCommon {
public:
    QNCommon() = delete;

    // One of the three invitation templates, drawn at random, with the name
    // of the anchor or user to share in place of its "%@".
    static std::string shareTextWithUser(std::string_view name);
    // The same for a given draw (taken modulo 3).
    static std::string shareTextWithUserDraw(std::string_view name, uint32_t draw);

    // "OnLiveZovuGetVideoPushURL_%d" / "OnLiveZovuGetVideoPullURL_%d" of the mic
    // index, formatted as a 32-bit number.
    static std::string OnLiveZovuGetVideoPushURLWithIndex(int64_t index);
    static std::string OnLiveZovuGetVideoPullURLWithIndex(int64_t index);

    // The empty text under the pull and then the push key of mics 0 to 13.
    // The user defaults are not flushed.
    static void clearLiveURL();

    static void setIsRoomCtroller(bool open);

    // Mic indices in use.
    static constexpr int64_t kFirstMicIndex = 0;
    static constexpr int64_t kLastMicIndex = 13;
};
