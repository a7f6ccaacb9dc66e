// The text conversions the kernel sinks apply to the kernel's C strings
// before they hand them to the room client. Kernel thread; any thread is safe.
#pragma once

#include <optional>
#include <string>

namespace sinktext {

// Server text: UTF-8 while the switch is on, else GB18030 without tags; never absent.
std::string server(const char* text);
// Server text in the user's script (simplified or traditional).
std::string display(const char* text);
// Always GB18030.
std::string gb18030(const char* text);
// UTF-8 as it stands; absent for a null pointer or bytes that are not UTF-8.
std::optional<std::string> utf8(const char* text);
// URL-escaped GB18030 (loudspeaker HTML).
std::string html(const char* text);
// The text as it stands ("" for null).
std::string plain(const char* text);
// True for an rtmp:// or rtmps:// address (any case of the scheme).
bool isStreamURL(const std::string& url);

} // namespace sinktext
