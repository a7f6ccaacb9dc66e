// tshark's "-T fields -E separator=|" output split into rows of fields, and a
// bounded wait for tests whose peers answer on threads of their own.
#pragma once

#include "support/PollFiles.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::vector<std::string>> Rows(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, '|'))
            fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

// Waits until the condition holds; false once the limit has passed.
template <typename F>
bool WaitFor(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
{
    return test_support::pollUntil(condition, limit, std::chrono::milliseconds(2));
}
