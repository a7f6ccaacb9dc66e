// Property lists (XML and binary) read and written through libplist, held in
// memory as nlohmann::json. Pure functions; safe from any thread.
//
// Mapping between the two:
//   dict <-> object, array <-> array, string <-> string, bool <-> bool,
//   integer <-> number_integer (signed 64-bit; an unsigned JSON value above
//   INT64_MAX is written as its two's-complement bit pattern), real <-> number_float.
//   date <-> {"$date": seconds since 1970-01-01 UTC as a number}; the file
//            form holds whole seconds from 2001 in 32 bits, so dates outside
//            1933..2069 cannot be written
//   data <-> {"$data": "<base64 of the bytes>"}
//   uid  -> {"$uid": n} (read only; we never write keyed-archive UIDs)
// JSON null has no property-list form: writing a value holding null fails.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace platform {

using PlistValue = nlohmann::json;

class PropertyList {
public:
    enum class Format { Xml, Binary };

    // What a binary file would make libplist build, measured on its bytes
    // before the library sees them: each node as kNodeBytes and each text or
    // data as what it copies, an object that several containers hold counted
    // each time it is reached (libplist copies it for each; a few hundred
    // bytes of arrays holding each other became gigabytes). A file past
    // kMaxExpandedBytes is refused: a second or two of reading on a slow
    // machine. The client's files at their longest use fit it: 15,000
    // recharges count 12 MB, 20,000 gifts 19 MB, 20,000 anchors 24 MB, and
    // an older build's file of 10,000 pending receipts of 4.5 KB 55 MB. A
    // list of a million numbers (64 MB) is refused; the writer refuses what
    // its reader would (see serialize), ten times those lists among them.
    static constexpr uint64_t kNodeBytes = 64;
    static constexpr uint64_t kMaxExpandedBytes = uint64_t(56) << 20;

    // Either format, told apart by its first bytes. Malformed input -> nullopt,
    // and so is a file nested past 257 levels (libplist builds, reads and
    // frees the tree recursively, a stack frame a level, so a deeper file
    // could exhaust the stack; the client's archives, at most 64 objects
    // deep, stay within it) or a binary one that expands past kMaxExpandedBytes.
    // Bytes refused for either bound are logged, once for each distinct file
    // (see RefusalLog): a file read at each launch stays past them.
    static std::optional<nlohmann::json> parse(std::span<const uint8_t> bytes);
    static std::optional<nlohmann::json> parse(std::string_view bytes);
    // A file past kMaxExpandedBytes reads as nothing. A caller that asks
    // (tooLarge) is told and logs what it does with the file; for any other
    // the line is logged here, as is a file nested too deep. readError, when
    // asked, tells the errno of a file that could not be read whole (0: it was).
    static std::optional<nlohmann::json> readFile(const std::filesystem::path& path, bool* tooLarge = nullptr,
                                                  int* readError = nullptr);

    // Empty on a value that has no property-list form (null, or nested too
    // deep), and on one whose binary form expands past kMaxExpandedBytes:
    // that is logged, as it is never read back.
    static std::optional<std::vector<uint8_t>> serialize(const nlohmann::json& value, Format fmt = Format::Xml);
    // Atomic replace (platform::files::writeAtomic) with the given file mode.
    static bool writeFile(const std::filesystem::path& path, const nlohmann::json& value,
                          Format fmt = Format::Xml, unsigned mode = 0644);

    // The tagged forms of dates and data.
    static nlohmann::json makeDate(std::chrono::system_clock::time_point when);
    static bool isDate(const nlohmann::json& value);
    static std::optional<std::chrono::system_clock::time_point> dateValue(const nlohmann::json& value);

    static nlohmann::json makeData(std::span<const uint8_t> bytes);
    static bool isData(const nlohmann::json& value);
    static std::optional<std::vector<uint8_t>> dataValue(const nlohmann::json& value);
};

} // namespace platform
