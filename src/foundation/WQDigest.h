// Digest of the general kit (the web API hashes the login password with it).
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace WQDigest {

// MD5 of the UTF-8 bytes up to the first NUL, 32 lower-case hex digits.
std::string md5Digest(std::string_view text);

} // namespace WQDigest
