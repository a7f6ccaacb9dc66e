// A small archivable object for the cases that write archives and the
// purchase files: one number under "id", registered as "TestGift".
#pragma once

#include "platform/KeyedArchive.h"

#include <cstdint>
#include <memory>
#include <string>

namespace test_support {

class TestGift : public platform::Codable {
public:
    std::string className() const override { return "TestGift"; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { coder.encodeInt32("id", id); }
    void initWithCoder(platform::KeyedUnarchiver& coder) override { id = coder.decodeInt32("id"); }
    int32_t id = 0;
};

inline std::shared_ptr<TestGift> gift(int32_t id)
{
    auto g = std::make_shared<TestGift>();
    g->id = id;
    return g;
}

} // namespace test_support
