// The console's one way of telling the user something: a line with the time
// of day (to the millisecond), a kind ("login", "chat", "gift", "error" ...)
// and the text, written whole and flushed. Safe from any thread, though the
// console driver and the services it listens to call it on the main thread.
#pragma once

#include <string>
#include <string_view>

namespace console {

void event(std::string_view kind, std::string_view text);

} // namespace console
