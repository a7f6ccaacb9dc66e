// Digest of the general kit (the web API hashes the login password with it).
// Pure function; any thread.
#pragma once

#include <string>
#include <string_view>

namespace WQDigest {

// MD5 of the UTF-8 bytes up to the first NUL, 32 lower-case hex digits.
std::string md5Digest(std::string_view text);

// HMAC of the text's UTF-8 bytes keyed with the key's, lower-case hex digits.
std::string hmacSha1Digest(std::string_view text, std::string_view key);
std::string hmacSha256Digest(std::string_view text, std::string_view key);
std::string hmacMD5Digest(std::string_view text, std::string_view key);

} // namespace WQDigest
