// What a first responder that takes typing offers the event driver: text
// inserted at the end, the last character deleted, the return key. Main
// thread only.
#pragma once

#include <string>

namespace ui {

class UITextInput {
public:
    virtual ~UITextInput() = default;
    virtual void insertText(const std::string& text) = 0;
    virtual void deleteBackward() = 0;
    // The return key; answers whether the input took it.
    virtual bool pressReturn() = 0;
};

} // namespace ui
