// What a screen does with the phone's back (the window's Escape, the
// console's back) when its way back is its own: the back asks the visible
// screen first, and one that is also a UIBackHandler may take it (a live
// broadcast ends on its finish panel before its screen goes). Otherwise the
// screen's navigation or presenter takes it back. Main thread only.
#pragma once

namespace ui {

class UIViewController;

class UIBackHandler {
public:
    // True when the screen took the back itself.
    virtual bool handleBack() = 0;

    // The back as the visible screen takes it, when it is a handler.
    static bool offerTo(UIViewController* visible);

protected:
    ~UIBackHandler() = default;
};

} // namespace ui
