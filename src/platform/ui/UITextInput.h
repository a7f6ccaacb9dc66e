// What a first responder that takes typing offers the event driver: text
// inserted at the end, the last character deleted, the return key. The
// editing of the UTF-8 text is shared here; each kind of input keeps its
// text, asks its own delegate and tells its own observers. Main thread only.
#pragma once

#include <cstddef>
#include <string>

namespace ui {

class UITextInput {
public:
    virtual ~UITextInput() = default;
    void insertText(const std::string& text);
    // The last whole character (all the bytes of its UTF-8 sequence).
    void deleteBackward();
    // The return key; answers whether the input took it.
    virtual bool pressReturn() = 0;

protected:
    virtual const std::string& editedText() const = 0;
    // A change of the bytes [location, location + length), both within the
    // text; the input may refuse it (its delegate says no).
    virtual void changeText(size_t location, size_t length, const std::string& replacement) = 0;
};

} // namespace ui
