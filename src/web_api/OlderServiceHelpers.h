// Helpers shared by the older side services of the HTTP core (the list
// service, the anchor index, the version and recommendation files, the
// other-services client): the clock their throttles read, reply text, and the
// room item of a "hall" element. Main thread unless said otherwise.
#pragma once

#include "platform/BoundCall.h"
#include "platform/XPath.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class VMRoomItem;
class VMWebClientDelegate;

namespace OlderServiceHelpers {

// Seconds since 1970 as the main loop's clock moves: the wall clock when the
// loop was first asked, plus the loop's time since. Under a test's virtual
// clock it moves only when the test advances it. Any thread.
double now();

// A distribution setting, or fallback while a deployment leaves it unset
// (the signing keys the services were first deployed with). Any thread.
std::string settingOr(const char* key, const char* fallback);
// The product id the services are asked for, as text. Any thread.
std::string product();

// Reply bytes as the older services write them (GB18030) in UTF-8.
std::string gbText(const std::vector<uint8_t>& bytes);
std::string_view bytesView(const std::vector<uint8_t>& bytes);

// A room of a "hall" element: id, name (converted for display when asked),
// audience, the room server's port and address, picture, and the lock (bit
// value 2 of "property").
std::shared_ptr<VMRoomItem> hallRoomItem(const platform::XmlNode& hall, bool convertName);
// Bit value 2 of a "property" text.
bool isLockedProperty(std::string_view property);

// A list the services owe asked again after 5 s, replacing a retry of the
// same owner and key still waiting; false (nothing asked) once failures,
// counted here, passes VMOlderServiceClient::maxServiceRetries.
bool retryLater(int& failures, const void* owner, const char* key, platform::BoundCall<void()> ask);

} // namespace OlderServiceHelpers
