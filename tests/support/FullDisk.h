// A real full disk for a case: a child case run in a mount namespace of its
// own with a small tmpfs mounted at a folder, and the filling of that disk to
// its last byte. Whoever runs it checks first that a mount namespace can be
// had (mountNamespaceAvailable), and skips otherwise.
#pragma once

#include "support/ChildCase.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace test_support {

inline bool mountNamespaceAvailable()
{
    return runProgram({"unshare", "-m", "true"}) == 0;
}

// The command that runs the child case `name` of this program with a tmpfs
// of `size` (as mount takes it: "1m") at `folder`.
inline std::vector<std::string> onASmallDisk(const std::filesystem::path& folder, const std::string& size,
                                             const std::string& name)
{
    // In the script "$0" is the folder and "$@" the child case.
    std::vector<std::string> args = {"unshare", "-m", "sh", "-c",
                                     "mount -t tmpfs -o size=" + size + ",mode=0700 velmora-full \"$0\" && exec \"$@\"",
                                     folder.string()};
    for (const auto& arg : childCaseArgs(name))
        args.push_back(arg);
    return args;
}

// Writes into `path` until the file system has no byte left; false when it
// stopped for another reason.
inline bool fillTheDisk(const std::filesystem::path& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string chunk(64 * 1024, 'x');
    int error = 0;
    for (size_t size = chunk.size(); size > 0;) {
        if (::write(fd, chunk.data(), size) < 0) {
            error = errno;
            if (error != ENOSPC)
                break;
            size /= 2;
        }
    }
    ::close(fd);
    return error == ENOSPC;
}

} // namespace test_support
