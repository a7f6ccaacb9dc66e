/*
 * Sets up the app home while namespace-scope objects are initialised, and reads a shell command's
 * output through a pipe.
 */
#include "TestHome.h"

#include "platform/AppHome.h"
#include "support/TempAppHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace foundation_test {
namespace {

const test_support::TempAppHome& gHome = test_support::TempAppHome::install("velmora-foundation");

} // namespace

std::filesystem::path home() { return gHome.path(); }

std::string runProgram(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    // A non-zero exit status discards whatever was already read, so callers don't mistake partial
    // output for a result.
    if (::pclose(pipe) != 0)
        return {};
    return output;
}

} // namespace foundation_test
