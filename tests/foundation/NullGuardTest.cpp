// Server dictionaries are read without null tests: nulls, missing keys and
// values of the wrong kind must answer 0, "" and false, never throw.
#include "foundation/NSDictionaryActivitySort.h"
#include "foundation/VMData_JSON.h"
#include "foundation/VMNSNULLCategory.h"
#include "foundation/VMStringCategory.h"
#include "foundation/WQExtension.h"
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <algorithm>

using nlohmann::json;
using namespace VMNSNULLCategory;

// Each reader is called on the same null, because each one converts by itself and one of them
// coping says nothing about the others. The empty results also have to match in type: a count of
// 0u, a text of "" and a double of 0.0.
TEST(NullGuard, NullsAnswerZeroEmptyAndNo)
{
    const json reply = json::parse(R"({"id": null, "user": null, "name": null})");
    const json& id = WQExtension::objectForKey(reply, "id");
    EXPECT_EQ(intValue(id), 0);
    EXPECT_EQ(longLongValue(id), 0);
    EXPECT_FALSE(boolValue(id));
    EXPECT_EQ(doubleValue(id), 0.0);
    EXPECT_EQ(stringValue(id), "");
    EXPECT_EQ(count(id), 0u);
    EXPECT_EQ(VMStringCategory::currentAppLocatiString(WQExtension::objectForKey(reply, "name")), "");
    EXPECT_EQ(VMStringCategory::currentAppLocatiStringEXT(WQExtension::objectForKey(reply, "name")), "");

    // A nested dictionary that arrived as null reads like a missing one.
    const json& nested = WQExtension::objectForKey(WQExtension::objectForKey(reply, "user"), "level");
    EXPECT_TRUE(nested.is_null());
    EXPECT_EQ(intValue(nested), 0);
    // A keyed lookup on an array is a type error in the JSON library and would throw there. Here
    // it has to answer null, the same as a missing key.
    EXPECT_TRUE(WQExtension::objectForKey(json::array({1, 2}), "x").is_null());
}

TEST(NullGuard, ValuesAnswerAsTheServerMeantThem)
{
    // One input with the answer expected from each of the three number readers. The 32-bit and
    // 64-bit columns differ only in the rows whose value does not fit 32 bits.
    struct Case {
        json value;
        int32_t asInt;
        int64_t asLongLong;
        bool asBool;
    };
    // Numbers lose their fraction (3.9 gives 3), and texts are read up to the first character that
    // is no digit, so "12abc" gives 12. Too large a text stops at the 32-bit limit, but too large
    // a number wraps: 4294967297 is 2^32 + 1 and gives 1. "YES" is 0 as a number yet true as a
    // flag, so boolValue cannot be built on intValue.
    const Case cases[] = {
        {json(42), 42, 42, true},
        {json(-7), -7, -7, true},
        {json(0), 0, 0, false},
        {json(3.9), 3, 3, true},
        {json(true), 1, 1, true},
        {json("12abc"), 12, 12, true},
        {json("  -15"), -15, -15, true},
        {json("abc"), 0, 0, false},
        {json("YES"), 0, 0, true},
        {json("no"), 0, 0, false},
        {json("007"), 7, 7, true},
        {json("99999999999"), 2147483647, 99999999999LL, true},
        {json("-99999999999"), -2147483647 - 1, -99999999999LL, true},
        {json(4294967297LL), 1, 4294967297LL, true}, // a number keeps its low 32 bits
        {json::object(), 0, 0, false},
        {json::array({1}), 0, 0, false},
    };
    for (const auto& c : cases) {
        // The three checks below do not name their row, so the trace adds the value to a failure
        // message.
        SCOPED_TRACE(c.value.dump());
        EXPECT_EQ(intValue(c.value), c.asInt);
        EXPECT_EQ(longLongValue(c.value), c.asLongLong);
        EXPECT_EQ(boolValue(c.value), c.asBool);
    }
    // A number becomes its decimal text, while a text comes back without the quotes that a JSON
    // dump would add.
    EXPECT_EQ(stringValue(json(12)), "12");
    EXPECT_EQ(stringValue(json("x")), "x");
}

TEST(JsonConversions, TextAndDataBecomeContainersOrNothing)
{
    auto list = VMData_JSON::JSONMutableStringValue("[]");
    // An empty array is still a result: the test is whether a value came back, not whether it
    // holds elements. The check also has to come before the dereference.
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->is_array());
    list->push_back(1); // mutable

    auto dict = VMData_JSON::JSONMutableStringValue(R"({"a": null, "b": [1, {"c": 2}]})");
    ASSERT_TRUE(dict);
    EXPECT_TRUE((*dict)["a"].is_null());
    EXPECT_EQ(intValue((*dict)["b"][1]["c"]), 2);

    // Empty text, an object cut off in the middle and data of no bytes give no value at all, which
    // a caller can tell apart from an empty container or a JSON null.
    EXPECT_FALSE(VMData_JSON::JSONMutableStringValue(""));
    EXPECT_FALSE(VMData_JSON::JSONMutableStringValue("{broken"));
    EXPECT_FALSE(VMData_JSON::JSONMutableDataValue({}));
}

// Text and data are read as deep as the app's JSON reader reads and no
// deeper: a value nested past it would overflow the stack when it is later
// copied, printed or walked.
TEST(JsonConversions, NestingPastTheReadersDepthIsRefused)
{
    // Wraps the number 1 in the given count of containers: depth 2 gives [[1]], or {"a":{"a":1}}
    // for objects. It builds the text in loops, so even the deepest row costs no stack here.
    auto nested = [](int depth, bool objects) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += objects ? "{\"a\":" : "[";
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += objects ? "}" : "]";
        return text;
    };
    // The rows are counted from the reader's own constant, so they stay on both sides of the
    // boundary if that constant changes.
    const int limit = platform::kJsonMaxDepth;
    struct Row {
        int depth;
        bool objects;
        bool accepted;
    } rows[] = {
        {limit, false, true},      // as deep as the reader goes
        {limit, true, true},
        {limit + 1, false, false}, // one level deeper
        {limit + 1, true, false},
        {100000, false, false},    // far past it
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.depth) + (row.objects ? " objects" : " arrays"));
        const std::string text = nested(row.depth, row.objects);
        // Text and data are two entry points, so each row goes through both and the two must agree
        // on where the limit lies.
        EXPECT_EQ(VMData_JSON::JSONMutableStringValue(text).has_value(), row.accepted);
        // The span only views the bytes of the text, which therefore has to stay alive during the
        // call.
        EXPECT_EQ(VMData_JSON::JSONMutableDataValue(std::span(reinterpret_cast<const uint8_t*>(text.data()),
                                                              text.size()))
                      .has_value(),
                  row.accepted);
    }
}

TEST(ActivitySort, OrdersByIdLargestFirst)
{
    json list = json::parse(R"([
        {"id": 3, "n": "three"}, {"id": "12", "n": "twelve"}, {"n": "none"},
        {"id": 10, "n": "ten"}, {"id": "9", "n": "nine"}, {"id": null, "n": "null"},
        {"id": -4, "n": "minus"}, {"id": 7, "n": "seven"}])");
    // The comparison answers below zero when its first argument goes first, and the sort wants
    // true for exactly that case. The sort must be stable: "none" and "null" both count as 0 and
    // compare equal, so only stability keeps them in their input order.
    std::stable_sort(list.begin(), list.end(), [](const json& a, const json& b) {
        return NSDictionaryActivitySort::sortActivityList(a, b) < 0;
    });
    std::vector<std::string> order;
    for (const auto& entry : list)
        order.push_back(entry["n"]);
    // Ids written as text rank by their number: "12" comes before 10 and "9" after it, where a
    // text comparison would put "9" first. Entries without an id count as 0 and so stand above -4.
    EXPECT_EQ(order, (std::vector<std::string>{"twelve", "ten", "nine", "seven", "three", "none", "null", "minus"}));
}

TEST(ActivitySort, ComparesThroughThirtyTwoBitValues)
{
    const json a = {{"id", 5}};
    EXPECT_EQ(NSDictionaryActivitySort::sortActivityList(a, json{{"id", 5}}), 0);
    // The larger id goes first, so 5 against 6 answers 1, meaning that the first argument belongs
    // after the second.
    EXPECT_EQ(NSDictionaryActivitySort::sortActivityList(a, json{{"id", 6}}), 1);
    EXPECT_EQ(NSDictionaryActivitySort::sortActivityList(a, json{{"id", 4}}), -1);
    // 2^32 + 1 is 1 in 32 bits, so it sorts below 5.
    EXPECT_EQ(NSDictionaryActivitySort::sortActivityList(json{{"id", 4294967297LL}}, a), 1);
    // A text beyond the range saturates.
    EXPECT_EQ(NSDictionaryActivitySort::sortActivityList(json{{"id", "99999999999"}}, json{{"id", 2147483647}}), 0);
}
