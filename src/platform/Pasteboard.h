// The general pasteboard: one text the program puts there for the user to
// paste elsewhere (an order number to quote to support). Linux builds keep it
// in the process, where tests and the sandbox read it. Any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace platform {

class Pasteboard {
public:
    static Pasteboard& general();

    void setString(std::string text);
    // Nothing until a text was put there.
    std::optional<std::string> string() const;
    void clear();

private:
    Pasteboard() = default;

    mutable std::mutex m_lock;
    std::optional<std::string> m_text;
};

} // namespace platform
