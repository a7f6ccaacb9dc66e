// Two small reads of the general kit: a dictionary member that tolerates a null
// (or any non-dictionary) in place of the dictionary, and the lenient base64
// reader used on base64 fields of service replies. Pure functions; any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>
#include <vector>

namespace WQExtension {

// The member `key` of a dictionary; a shared null for a missing key and for a
// receiver that is not a dictionary (a nested dictionary that arrived as null
// reads like a missing one).
const nlohmann::json& objectForKey(const nlohmann::json& dictionary, std::string_view key);

// Base64 text to bytes. Bytes outside the alphabet are skipped; the first "="
// ends the data (after two or one values of a group one byte is written, after
// three values two bytes); an incomplete group at the end without "=" is dropped.
std::vector<uint8_t> base64Decoded(std::string_view text);

} // namespace WQExtension
