// One row of a picker wheel: its key, the text the wheel shows, its number
// where the wheel has one and the value handed to the confirm block. A plain
// record; main thread only like the wheels.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class PikerInfo {
public:
    std::string ID;
    std::string content;
    std::optional<int64_t> number;
    std::string value;
};

using PikerInfoPtr = std::shared_ptr<PikerInfo>;
