// Every foundation test runs in an app home of its own, made fresh for the
// test program and removed at its end.
#pragma once

#include <filesystem>
#include <string>

namespace foundation_test {

std::filesystem::path home();

// Runs a program and answers its standard output; empty when it fails.
std::string runProgram(const std::string& command);

} // namespace foundation_test
