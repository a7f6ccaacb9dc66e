/*
 * Connects an object to the four keyboard notifications and turns each one into a hook call. The
 * four names share one callback, deliver(), which reads the payload, taking the rectangle through
 * endFrame(), and picks the hook by name. m_observing pairs registration with removal, so
 * repeating either call does nothing.
 */
#include "platform/ui/KeyboardObserver.h"

#include "platform/NotificationCenter.h"


namespace ui {

// The registered callbacks capture this, so they have to be removed before the object is gone.
KeyboardObserver::~KeyboardObserver() { unObserveKeyboard(); }

void KeyboardObserver::observeKeyboard()
{
    if (m_observing)
        return;
    m_observing = true;
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const char* name : {kWillShow, kDidShow, kWillHide, kDidHide})
        centre.addObserver(name, this, [this](const platform::Notification& note) { deliver(note); });
}

void KeyboardObserver::unObserveKeyboard()
{
    if (!m_observing)
        return;
    m_observing = false;
    auto& centre = platform::NotificationCenter::defaultCenter();
    for (const char* name : {kWillShow, kDidShow, kWillHide, kDidHide})
        centre.removeObserver(this, name);
}

Rect KeyboardObserver::endFrame(const platform::Notification& note)
{
    if (!note.userInfo.is_object())
        return {};
    auto it = note.userInfo.find("UIKeyboardFrameEndUserInfoKey");
    if (it == note.userInfo.end() || !it->is_array() || it->size() != 4)
        return {};
    // One entry that is not a number rejects the whole array: [0, 264, 320, "216"] gives an empty
    // rectangle, not a partly filled one.
    for (const auto& v : *it)
        if (!v.is_number())
            return {};
    const auto& f = *it;
    return Rect(f[0].get<double>(), f[1].get<double>(), f[2].get<double>(), f[3].get<double>());
}

void KeyboardObserver::deliver(const platform::Notification& note)
{
    const Rect frame = endFrame(note);
    double duration = 0;
    int curve = 0;
    if (note.userInfo.is_object()) {
        auto d = note.userInfo.find("UIKeyboardAnimationDurationUserInfoKey");
        if (d != note.userInfo.end() && d->is_number())
            duration = d->get<double>();
        // Only an integer is taken: a curve sent as 7.0 leaves 0, and the hook still runs.
        auto c = note.userInfo.find("UIKeyboardAnimationCurveUserInfoKey");
        if (c != note.userInfo.end() && c->is_number_integer())
            curve = c->get<int>();
    }
    if (note.name == kWillShow)
        keyboardWillZovu(frame, duration, curve);
    else if (note.name == kDidShow)
        keyboardDidZovu(frame, duration, curve);
    else if (note.name == kWillHide)
        keyboardWillHide(frame, duration, curve);
    else if (note.name == kDidHide)
        keyboardDidHide(frame, duration, curve);
}

} // namespace ui
