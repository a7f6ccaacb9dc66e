// A folder of the test process's own under the temporary folder, removed when
// the process exits. ctest runs every case as a process of its own, so a
// folder made per process and left behind is one more on the disk for each
// case of each run, on a machine that may keep its disk between runs.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace test_support {

inline std::filesystem::path processFolder(const std::string& prefix)
{
    struct Made {
        pid_t owner = ::getpid();
        std::vector<std::filesystem::path> folders;
        ~Made()
        {
            // A forked child that exits normally must not take the folders
            // from under the process that made them.
            if (::getpid() != owner)
                return;
            for (const auto& folder : folders) {
                std::error_code ignored;
                std::filesystem::remove_all(folder, ignored);
            }
        }
    };
    static Made made;
    auto folder = std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    made.folders.push_back(folder);
    return folder;
}

} // namespace test_support
