// The registered bundle identifiers the Weibo login presents while it runs:
// this edition's own and that of the maker's other edition. Pure; any thread.
#pragma once

#include <string>

namespace NSBundleXX {

std::string bundleIdentifier111();
std::string bundleIdentifier10011();

} // namespace NSBundleXX
