// Small helpers for the store tests: a private temporary folder, a disk that
// holds a file's syncs, and a bounded run of another program.
#pragma once

#include <gtest/gtest.h>

#include "support/ChildCase.h"
#include "support/HeldDisk.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace storetest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmora-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

using test_support::HeldDisk;
using test_support::runProgram;
using test_support::selfExe;

} // namespace storetest
