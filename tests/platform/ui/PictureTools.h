// ImageMagick's convert for the picture tests, run to its end. One thread:
// its OpenMP workers spin for seconds on a loaded machine.
#pragma once

#include "peers/MediaTools.h"

#include <string>
#include <vector>

namespace kit_test {

inline int convert(std::vector<std::string> args)
{
    args.insert(args.begin(), {"convert", "-limit", "thread", "1"});
    return peers::runTool(args).exitCode;
}

} // namespace kit_test
