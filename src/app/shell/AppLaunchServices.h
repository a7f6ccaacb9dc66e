// What the start-up asks of the services that are not built yet, in their
// least form: the other-services client and the gift catalogue are only
// recorded. Later services replace these. Main thread only.
#pragma once

#include <string>
#include <vector>

class AppLaunchServices {
public:
    static AppLaunchServices& shared();

    // The other-services client's shared instance, asked for and nothing else.
    void createOtherWebClient() { record("VMOtherWebClientManager"); }
    // The live gift catalogue (cached under "GIFT_CACHE").
    void LiveZovuGiftList() { record("LiveZovuGiftList"); }

    // Everything asked, in order.
    std::vector<std::string> calls;
    void record(std::string what) { calls.push_back(std::move(what)); }
    void reset() { calls.clear(); }
};
