// Settings velmora takes from outside before anything starts: a settings file
// (a JSON object of keys and values, such as the one velmora-sandbox writes)
// merged into the user defaults, and the service hosts that the user defaults
// override. Main thread, at start-up.
#pragma once

#include <filesystem>
#include <string>

namespace app_settings {

// Merges the file's keys into the user defaults and saves them; false (with
// the reason in `error`) when the file cannot be read or is not a JSON object
// of texts, numbers and booleans. Nothing is changed then.
bool importFile(const std::filesystem::path& file, std::string& error);

// Hands the hosts kept in the user defaults ("VMWebHost", "VMSwitchHost",
// "VMApiHost", "VMAppHost", "VMExternalHost", "VMWechatHost", and
// "VMOutsideAuthHost" where the outside logins' applications are played,
// "VMOnlineConfigHost" where the analytics service's remote properties are) to
// the services; a host absent there keeps its Info default.
void applyServiceHosts();

} // namespace app_settings
