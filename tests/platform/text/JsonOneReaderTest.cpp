// Outside JSON (replies, files, URLs handed in, settings) is read only
// through platform::parseJson, whose depth limit keeps a hostile text from
// overflowing the stack when the value is later copied, printed or walked.
// This check fails the build's tests when anything else in src/ parses JSON
// itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// nlohmann::json::parse, Json::parse, json::sax_parse and the like, however spelled.
const std::regex kDirectParse(R"(\b(nlohmann\s*::\s*)?(basic_)?(ordered_)?json\s*::\s*(sax_)?parse\s*\()",
                              std::regex::icase);

// The room kernel links nothing of ours (it sits below the platform layer):
// its pushed records go through a depth-bounded parse of its own.
const char* const kOwnBoundedReaders[] = {"RoomKernel/records/JsonNotifyRecords.cpp"};

// Comment lines may name the call (this reader's own header does).
bool isComment(const std::string& line)
{
    const auto first = line.find_first_not_of(" \t");
    return first != std::string::npos && line.compare(first, 2, "//") == 0;
}

std::vector<std::string> directParses(const std::filesystem::path& source, const std::filesystem::path& reader)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(source)) {
        const auto ext = entry.path().extension();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".hpp" && ext != ".cc"))
            continue;
        if (std::filesystem::equivalent(entry.path(), reader))
            continue;
        const auto relative = std::filesystem::relative(entry.path(), source).generic_string();
        if (std::find(std::begin(kOwnBoundedReaders), std::end(kOwnBoundedReaders), relative)
            != std::end(kOwnBoundedReaders))
            continue;
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            // The regular expression only on the few lines that could match:
            // it is slow, and the sources are large.
            if (line.find("parse") != std::string::npos && !isComment(line) && std::regex_search(line, kDirectParse))
                found.push_back(relative + ":" + std::to_string(number) + ": " + line);
        }
    }
    return found;
}

} // namespace

TEST(JsonOneReader, NothingInTheSourcesParsesJsonButTheBoundedReader)
{
    const std::filesystem::path source = std::filesystem::path(VELMORA_FIXTURES_DIR) / ".." / ".." / "src";
    const auto reader = source / "platform" / "Json.cpp";
    ASSERT_TRUE(std::filesystem::exists(reader)) << reader;
    const auto found = directParses(source, reader);
    std::ostringstream list;
    for (const auto& hit : found)
        list << "  " << hit << "\n";
    EXPECT_TRUE(found.empty())
        << "outside JSON must go through platform::parseJson (depth-limited: a deep text overflows the stack):\n"
        << list.str();
}

TEST(JsonOneReader, TheCheckSeesTheSpellingsOfADirectParse)
{
    const char* direct[] = {
        "auto v = nlohmann::json::parse(text, nullptr, false);",
        "Json value = Json::parse(text);",
        "return nlohmann :: json :: parse(data.begin(), data.end());",
        "nlohmann::json::sax_parse(text, &handler);",
        "auto o = nlohmann::ordered_json::parse(t);",
    };
    for (const char* line : direct)
        EXPECT_TRUE(std::regex_search(std::string(line), kDirectParse)) << line;
    const char* fine[] = {
        "auto v = platform::parseJson(text);",
        "auto reply = NSObjectHTTP::parseReply(text);",
        "parser.parse(text);",
    };
    for (const char* line : fine)
        EXPECT_FALSE(std::regex_search(std::string(line), kDirectParse)) << line;
}
