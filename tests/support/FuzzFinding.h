// An input a fuzzer found, kept with that target's seeds (tests/fuzz/corpus/),
// read whole for the regression row that holds it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace test_support {

inline std::string fuzzFinding(const char* target, const char* name)
{
    std::ifstream in(std::filesystem::path(VELMORA_FIXTURES_DIR) / ".." / "fuzz" / "corpus" / target / name,
                     std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace test_support
