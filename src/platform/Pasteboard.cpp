/*
 * Keeps one optional text on a process-wide board; a single mutex guards setting, copying out and
 * clearing, so callers on different threads never share the string.
 */
#include "platform/Pasteboard.h"

namespace platform {

Pasteboard& Pasteboard::general()
{
    static Pasteboard board;
    return board;
}

void Pasteboard::setString(std::string text)
{
    std::lock_guard lock(m_lock);
    m_text = std::move(text);
}

std::optional<std::string> Pasteboard::string() const
{
    std::lock_guard lock(m_lock);
    return m_text;
}

void Pasteboard::clear()
{
    std::lock_guard lock(m_lock);
    m_text.reset();
}

} // namespace platform
