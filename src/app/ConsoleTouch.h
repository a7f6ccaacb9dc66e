// The console's hands on whatever screen the app shell shows: it reads the
// key window as a dump, taps a view found by its text or tag, types into the
// first responder, goes back one screen and picks a tab, all through the
// kit's event driver as a finger and a keyboard would. A target that is not
// on screen is refused and nothing is touched. It decides nothing about any
// screen (the console driver's service commands do that). Main thread only.
#pragma once

#include <functional>
#include <string>

namespace ui {
class UIView;
class UIWindow;
} // namespace ui

namespace ConsoleTouch {

// What a command did (ok) or why it could not (the text is then the reason).
struct Outcome {
    bool ok = false;
    std::string text;
};

// The window the user is looking at; null when the shell shows none. The key
// window, not the application's main one: a popup's window at alert level is
// key while it shows, and the console must see and tap what the user would.
ui::UIWindow* keyWindow();

// The key window's dumpTree.
Outcome screen();
// "#N" is a tag; anything else a label's text, a button's title, a tab's
// title or a text field's text or placeholder, matched whole. The first
// such view in reading order that a finger can reach (shown, on screen and
// not covered) is tapped at the middle of its visible part.
Outcome tap(const std::string& target);
// The first view in reading order that `wanted` picks and a finger can
// reach, tapped at the middle of its visible part; `what` names it in the
// outcome.
Outcome tapWhere(const std::function<bool(ui::UIView&)>& wanted, const std::string& what);
// The view tapWhere would touch, or null.
ui::UIView* reachableWhere(ui::UIWindow& window, const std::function<bool(ui::UIView&)>& wanted);
Outcome type(const std::string& text);
// Whether what is typed now goes into a password field (and is not shown).
bool typingIsSecret();
// Dismisses the screen presented on top, or else pops the visible
// navigation stack by one.
Outcome back();
// The tab bar's Nth button (1 is the left-most) tapped.
Outcome tab(const std::string& number);

// One step of a person scrolling to the target: the scroll view that holds
// the target's view (or, while no view shows it yet, the window's first
// vertical list) moved to bring it on screen, at most two thirds of a page
// at a time. A row out of sight is in no view, so while none shows the
// target the list goes the way `upwards` says, which turns at either end:
// a caller keeps it from one step to the next. False when nothing could move.
bool scrollTowards(ui::UIWindow& window, const std::string& target, bool& upwards);

// The view tap would touch for this target, or null (tests and tap).
ui::UIView* reachableView(ui::UIWindow& window, const std::string& target);

} // namespace ConsoleTouch
