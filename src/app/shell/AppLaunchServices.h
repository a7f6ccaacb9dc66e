// What the application's URL entries hand to the outside libraries Linux does
// not have (the outside-account login, the share service, the payment
// library): recorded in order, nothing more. Main thread only.
#pragma once

#include <string>
#include <vector>

class AppLaunchServices {
public:
    static AppLaunchServices& shared();

    // Everything asked, in order.
    std::vector<std::string> calls;
    void record(std::string what) { calls.push_back(std::move(what)); }
    void reset() { calls.clear(); }
};
