// Every picture the screens ask for by name ships in resources/images.
//
// The screens name their pictures in the code: straight in `imageNamed`, in a
// small helper that hands its parameter on (`barButton("room_chat_off", …)`),
// in a table of rows or a constant, or as a pattern filled in a loop
// ("play_%d_03" for 1…10). This test reads src/ the way a reviewer would, follows
// those few roads, and looks each name up in the shipped folder, so that a
// picture a fixture or a developer's tree happens to have cannot hide one the
// product lacks (a 0×0 heart in the shipped client).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSources = fs::path(VELMORA_RESOURCES_DIR).parent_path() / "src";
const fs::path kImages = fs::path(VELMORA_RESOURCES_DIR) / "images";

struct Source {
    fs::path path;
    std::string text; // comments blanked out, strings kept
};

std::string withoutComments(const std::string& in)
{
    std::string out = in;
    enum { Code, Line, Block, String, Char } state = Code;
    for (size_t i = 0; i < out.size(); ++i) {
        const char c = out[i], next = i + 1 < out.size() ? out[i + 1] : '\0';
        switch (state) {
        case Code:
            if (c == '/' && next == '/')
                state = Line, out[i] = ' ';
            else if (c == '/' && next == '*')
                state = Block, out[i] = ' ';
            else if (c == '"')
                state = String;
            else if (c == '\'')
                state = Char;
            break;
        case Line:
            if (c == '\n')
                state = Code;
            else
                out[i] = ' ';
            break;
        case Block:
            if (c == '*' && next == '/') {
                out[i] = out[i + 1] = ' ';
                ++i;
                state = Code;
            } else if (c != '\n') {
                out[i] = ' ';
            }
            break;
        case String:
        case Char:
            if (c == '\\')
                ++i;
            else if (c == (state == String ? '"' : '\''))
                state = Code;
            break;
        }
    }
    return out;
}

const std::vector<Source>& sources()
{
    static const std::vector<Source> all = [] {
        std::vector<Source> files;
        for (const auto& entry : fs::recursive_directory_iterator(kSources)) {
            const auto ext = entry.path().extension();
            // The kit itself loads whatever it is handed; its callers name the pictures.
            if ((ext != ".cpp" && ext != ".h") || entry.path().string().find("/src/platform/") != std::string::npos)
                continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            files.push_back({entry.path(), withoutComments(text.str())});
        }
        return files;
    }();
    return all;
}

// The text between the bracket at `open` and its partner.
std::string bracketed(const std::string& text, size_t open)
{
    const char o = text[open], c = o == '(' ? ')' : o == '[' ? ']' : '}';
    int depth = 0;
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '"') {
            i = text.find('"', i + 1);
            while (i != std::string::npos && text[i - 1] == '\\')
                i = text.find('"', i + 1);
            if (i == std::string::npos)
                break;
            continue;
        }
        if (text[i] == o)
            ++depth;
        else if (text[i] == c && --depth == 0)
            return text.substr(open + 1, i - open - 1);
    }
    return {};
}

// Splits at the commas that are not inside brackets or strings.
std::vector<std::string> topLevel(const std::string& text, char separator)
{
    std::vector<std::string> parts(1);
    int depth = 0;
    bool quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '\\' && i + 1 < text.size())
                parts.back() += text[i++];
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            --depth;
        } else if (c == separator && depth == 0) {
            parts.emplace_back();
            continue;
        }
        parts.back() += c;
    }
    return parts;
}

std::string trimmed(std::string s)
{
    const auto first = s.find_first_not_of(" \t\n");
    const auto last = s.find_last_not_of(" \t\n");
    return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// A match of a pattern round one whole-word occurrence of a name: its place
// in the text, where it ends, and its groups. Searching a short window round
// each occurrence, not the whole file, keeps the reading quick.
struct Hit {
    size_t at = 0;
    size_t end = 0;
    std::vector<std::string> groups;
};

std::vector<Hit> near(const std::string& text, const std::string& word, const std::regex& pattern)
{
    std::vector<Hit> hits;
    std::set<size_t> seen;
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (size_t pos = text.find(word); pos != std::string::npos; pos = text.find(word, pos + 1)) {
        if ((pos > 0 && isWord(text[pos - 1])) || (pos + word.size() < text.size() && isWord(text[pos + word.size()])))
            continue;
        const size_t from = pos > 80 ? pos - 80 : 0;
        const std::string window = text.substr(from, pos - from + word.size() + 240);
        for (auto it = std::sregex_iterator(window.begin(), window.end(), pattern); it != std::sregex_iterator(); ++it) {
            const size_t start = from + size_t(it->position(0)), stop = start + size_t(it->length(0));
            if (start > pos || stop < pos + word.size() || !seen.insert(start).second)
                continue;
            Hit hit{start, stop, {}};
            for (size_t g = 0; g < it->size(); ++g)
                hit.groups.push_back((*it)[g].str());
            hits.push_back(std::move(hit));
        }
    }
    return hits;
}

struct Found {
    std::set<std::string> names;
    std::set<std::string> unresolved; // "file: expression" the roads below do not reach
};

class Collector {
public:
    Found found;

    void scan()
    {
        for (const auto& source : sources())
            for (const std::string road : {"mageNamed", "pathForResource"})
            for (size_t at = source.text.find(road); at != std::string::npos;
                 at = source.text.find(road, at + 1)) {
                size_t open = at + road.size();
                while (open < source.text.size() && source.text[open] == ' ')
                    ++open;
                if (open >= source.text.size() || source.text[open] != '(')
                    continue;
                const auto arguments = topLevel(bracketed(source.text, open), ',');
                const std::string argument = arguments.front();
                // A bundle path asks for a picture when its type is one.
                if (road == "pathForResource"
                    && (arguments.size() < 2 || (trimmed(arguments[1]) != "\"png\"" && trimmed(arguments[1]) != "\"jpg\"")))
                    continue;
                // The kit's own declarations and the helper that wraps it.
                if (argument.find("std::string_view") != std::string::npos)
                    continue;
                resolve(source, open, argument, 0);
            }
    }

private:
    void resolve(const Source& source, size_t at, const std::string& expression, int depth)
    {
        const std::string e = trimmed(expression);
        if (e.empty() || depth > 4)
            return;
        // cond ? a : b — the names are the two branches.
        if (auto parts = topLevel(e, '?'); parts.size() == 2) {
            for (const auto& branch : topLevel(parts[1], ':'))
                resolve(source, at, branch, depth + 1);
            return;
        }
        static const std::regex literal(R"re(^"([^"\\]*)"$)re");
        std::smatch m;
        if (std::regex_match(e, m, literal)) {
            if (!m[1].str().empty())
                addName(source, at, m[1].str(), {});
            return;
        }
        // "play_" + std::to_string(i) + "_03": a pattern filled by a loop.
        if (auto pieces = topLevel(e, '+'); pieces.size() > 1) {
            addPattern(source, at, pieces);
            return;
        }
        static const std::regex plain(R"(^(?:const\s+)?([A-Za-z_]\w*)(\s*\[[^\]]*\])?(?:\s*\.\s*(\w+))?$)");
        if (std::regex_match(e, m, plain)) {
            if (resolveIdentifier(source, at, m[1].str(), m[3].str(), depth))
                return;
        }
        found.unresolved.insert(source.path.filename().string() + ": " + e);
    }

    void addName(const Source& source, size_t at, const std::string& name, std::optional<std::string> variable)
    {
        // A printf format in a literal: "refresh%02d", "loading_%d_03".
        static const std::regex format(R"(%(0?\d?)[du])");
        std::smatch m;
        if (!std::regex_search(name, m, format)) {
            found.names.insert(name);
            return;
        }
        const auto range = loopRange(source, at, variable);
        if (!range) {
            found.unresolved.insert(source.path.filename().string() + ": " + name + " (no loop)");
            return;
        }
        for (int n = range->first; n <= range->second; ++n) {
            char digits[16];
            std::snprintf(digits, sizeof digits, ("%" + m[1].str() + "d").c_str(), n);
            found.names.insert(m.prefix().str() + digits + m.suffix().str());
        }
    }

    void addPattern(const Source& source, size_t at, const std::vector<std::string>& pieces)
    {
        std::string format;
        std::optional<std::string> variable;
        static const std::regex literal(R"re(^"([^"\\]*)"$)re");
        static const std::regex number(R"(^std::to_string\((\w+)\)$)");
        std::smatch m;
        for (const auto& raw : pieces) {
            const std::string piece = trimmed(raw);
            if (std::regex_match(piece, m, literal)) {
                format += m[1].str();
            } else if (std::regex_match(piece, m, number) && !variable) {
                variable = m[1].str();
                format += "%d";
            } else {
                found.unresolved.insert(source.path.filename().string() + ": " + piece + " in a name");
                return;
            }
        }
        addName(source, at, format, variable);
    }

    // The nearest loop before `at` that counts `variable` (or, for a format
    // filled by snprintf, any counting loop): its first and last values.
    std::optional<std::pair<int, int>> loopRange(const Source& source, size_t at, std::optional<std::string> variable)
    {
        static const std::regex loop(R"(for\s*\(\s*(?:int|size_t|auto)\s+(\w+)\s*=\s*(\w+)\s*;\s*(\w+)\s*(<=|<)\s*(\w+)\s*;)");
        const size_t from = at > 600 ? at - 600 : 0;
        const std::string before = source.text.substr(from, at - from);
        std::optional<std::pair<int, int>> range;
        for (auto it = std::sregex_iterator(before.begin(), before.end(), loop); it != std::sregex_iterator(); ++it) {
            const auto& m = *it;
            if (variable && m[1].str() != *variable)
                continue;
            const auto first = integer(source, m[2].str()), last = integer(source, m[5].str());
            if (first && last)
                range = std::make_pair(*first, m[4].str() == "<" ? *last - 1 : *last);
        }
        return range;
    }

    std::optional<int> integer(const Source& source, const std::string& token)
    {
        if (std::all_of(token.begin(), token.end(), ::isdigit))
            return std::stoi(token);
        const std::regex constant("\\b" + token + R"(\s*=\s*(\d+)\s*;)");
        for (const auto& m : near(source.text, token, constant))
            return std::stoi(m.groups[1]);
        return std::nullopt;
    }

    // Follows a name held in a variable, a constant, a table or a parameter.
    bool resolveIdentifier(const Source& source, size_t at, const std::string& name, const std::string& field,
                           int depth)
    {
        const std::string& t = source.text;
        bool any = false;
        // snprintf(name, sizeof name, "refresh%02d", n)
        {
            const std::regex print("snprintf\\(\\s*" + name + R"re(\s*,[^,]*,\s*"([^"]*)"\s*,\s*(\w+)\s*\))re");
            for (const auto& m : near(t, name, print)) {
                addName(source, m.at, m.groups[1], m.groups[2]);
                return true;
            }
        }
        // for (const char* name : {"onmic3", "onmic2", "onmic1"})
        {
            const std::regex range("for\\s*\\([^;:()]*\\b" + name + R"(\s*:\s*\{)");
            for (const auto& m : near(t, name, range)) {
                const size_t open = m.end - 1;
                for (const auto& item : topLevel(bracketed(t, open), ','))
                    resolve(source, at, item, depth + 1);
                any = true;
            }
        }
        // A table or constant: name[] = {...}, name{...}, name = "..." or
        // name = a ? b : c; a field of a row picks its column.
        {
            const std::regex table("\\b" + name + R"((\s*\[[^\]]*\])?\s*(=\s*)?\{)");
            for (const auto& m : near(t, name, table)) {
                const size_t open = m.end - 1;
                const auto items = topLevel(bracketed(t, open), ',');
                for (const auto& raw : items) {
                    const std::string item = trimmed(raw);
                    if (!field.empty() && !item.empty() && item.front() == '{') {
                        if (auto column = fieldIndex(source, field)) {
                            const auto cells = topLevel(item.substr(1, item.size() - 2), ',');
                            if (*column < cells.size())
                                resolve(source, at, cells[*column], depth + 1);
                        }
                    } else {
                        resolve(source, at, item, depth + 1);
                    }
                }
                any = true;
            }
            // Only a name given by literals or by constants: name = "x",
            // name = a ? kB : kC.
            const std::regex assigned("\\b" + name + R"re(\s*=\s*((?:"[^"]*"|[^=;"][^;"]*\?\s*k\w+\s*:\s*k\w+|k[A-Z]\w*)\s*);)re");
            for (const auto& m : near(t, name, assigned)) {
                resolve(source, at, m.groups[1], depth + 1);
                any = true;
            }
            // const auto& entry = kButtons[i]: a row of a table.
            const std::regex row("\\b" + name + R"(\s*=\s*(\w+)\s*\[[^\]]*\]\s*;)");
            for (const auto& m : near(t, name, row))
                any = resolveIdentifier(source, at, m.groups[1], field, depth + 1) || any;
            // for (const auto& entry : kButtons): the table's rows.
            const std::regex rows("for\\s*\\([^;:()]*\\b" + name + R"(\s*:\s*(\w+)\s*\))");
            for (const auto& m : near(t, name, rows))
                any = resolveIdentifier(source, at, m.groups[1], field, depth + 1) || any;
        }
        if (any)
            return true;
        // A class's constant, declared in its header.
        if (name.size() > 1 && name[0] == 'k' && std::isupper(static_cast<unsigned char>(name[1]))) {
            const std::regex constant("\\b" + name + R"re(\s*=\s*"([^"]*)")re");
            for (const auto& header : sources())
                for (const auto& m : near(header.text, name, constant)) {
                    addName(header, 0, m.groups[1], {});
                    return true;
                }
        }
        return resolveParameter(source, at, name, depth);
    }

    // The column of `field` in the struct that declares it.
    // (The struct in the same file first: field names repeat across files.)
    std::optional<size_t> fieldIndex(const Source& here, const std::string& field)
    {
        if (auto local = findFieldIndex(&here, field))
            return local;
        static std::map<std::string, std::optional<size_t>> known;
        if (auto it = known.find(field); it != known.end())
            return it->second;
        return known[field] = findFieldIndex(nullptr, field);
    }

    std::optional<size_t> findFieldIndex(const Source* only, const std::string& field)
    {
        static const std::regex structure(R"(struct\s+\w+\s*\{([^{}]*)\})");
        for (const auto& source : sources())
            if ((!only || &source == only) && source.text.find(field) != std::string::npos)
            for (auto it = std::sregex_iterator(source.text.begin(), source.text.end(), structure);
                 it != std::sregex_iterator(); ++it) {
                const auto members = topLevel((*it)[1].str(), ';');
                for (size_t i = 0; i < members.size(); ++i)
                    if (std::regex_search(members[i], std::regex("\\b" + field + R"(\s*(\{\})?\s*$)")))
                        return i;
            }
        return std::nullopt;
    }

    // `name` is a parameter of the function around `at`: the names are what
    // its callers pass in that place.
    bool resolveParameter(const Source& source, size_t at, const std::string& name, int depth)
    {
        const size_t from = at > 3000 ? at - 3000 : 0;
        const std::string before = source.text.substr(from, at - from);
        static const std::regex definition(R"(([\w:]+)\s*\(([^()]*)\)\s*(const\s*)?(override\s*)?(->\s*[\w:<>]+\s*)?\{)");
        std::smatch last;
        for (auto it = std::sregex_iterator(before.begin(), before.end(), definition); it != std::sregex_iterator(); ++it)
            last = *it;
        if (last.empty())
            return false;
        const auto parameters = topLevel(last[2].str(), ',');
        std::optional<size_t> index;
        for (size_t i = 0; i < parameters.size(); ++i)
            if (std::regex_search(parameters[i], std::regex("\\b" + name + R"(\s*(=.*)?$)")))
                index = i;
        if (!index)
            return false;
        std::string function = last[1].str();
        const auto colons = function.rfind("::");
        const std::string owner = colons == std::string::npos ? std::string() : function.substr(0, colons);
        if (colons != std::string::npos)
            function = function.substr(colons + 2);
        const size_t definedAt = from + size_t(last.position(0));
        bool any = false;
        for (const auto& caller : sources()) {
            if (&caller != &source && (owner.empty() || caller.text.find(owner) == std::string::npos))
                continue;
            const std::regex call("\\b" + function + R"(\s*\()");
            for (const auto& m : near(caller.text, function, call)) {
                const size_t open = m.end - 1;
                if (&caller == &source && m.at >= definedAt && m.at <= definedAt + size_t(last.length(0)))
                    continue;
                const auto arguments = topLevel(bracketed(caller.text, open), ',');
                if (*index >= arguments.size() || trimmed(arguments[*index]).empty())
                    continue;
                // Another function of the same name with a picture, not a name (imageSize(image)).
                const std::string argument = trimmed(arguments[*index]);
                if (argument.front() != '"' && argument.find('"') == std::string::npos)
                    continue;
                resolve(caller, open, argument, depth + 1);
                any = true;
            }
        }
        return any;
    }
};

std::set<std::string> shippedNames()
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(kImages)) {
        const std::string file = entry.path().filename().string();
        names.insert(file);
        if (entry.path().extension() == ".png")
            names.insert(entry.path().stem().string());
    }
    return names;
}

const Found& found()
{
    static const Found all = [] {
        Collector collector;
        collector.scan();
        return collector.found;
    }();
    return all;
}

TEST(PictureNames, EveryNameTheScreensAskForShips)
{
    const Found& collector = found();
    const auto shipped = shippedNames();
    // The roads the reading must have found, so that a change in how the code
    // names its pictures shows here rather than as a silently smaller set.
    for (const char* expected : {"flowHeart", "room_chat_off", "home_on", "play_1_03", "play_10_03", "refresh09",
                                 "onmic3", "Redheart", "share_qq", "music_pause", "Icon_password", "zan_5",
                                 "clearCacheSuc", "setting_camera", "maoboli.jpg"})
        EXPECT_TRUE(collector.names.count(expected)) << expected << " was not found in the code";
    std::vector<std::string> missing;
    for (const auto& name : collector.names)
        if (!shipped.count(name))
            missing.push_back(name);
    EXPECT_TRUE(missing.empty()) << "pictures the code asks for that resources/images lacks: " << [&] {
        std::string list;
        for (const auto& name : missing)
            list += name + " ";
        return list;
    }();
}

// The few calls whose names this reading cannot follow (a table built by a
// function, a name made from a level), each with the names it can ask for;
// a new such call fails here until it is added, so no road goes unchecked.
const std::map<std::string, std::vector<std::string>>& accounted()
{
    static const std::map<std::string, std::vector<std::string>> calls = [] {
        std::map<std::string, std::vector<std::string>> m = {
            {"XXLoginCtrl.cpp: m_thirdLoginData[i].IMAGE", {"wechat_login", "qq", "weibo_login", "velmora"}},
            {"XXNewPersionCtrl.cpp: entry.value(kImageKey, \"\")",
             {"gongxian_icon", "hcongzhi_icon", "tixian_icon", "dengji_icon", "shezhi_icon"}},
            {"XXPersionCtrl.cpp: icon", {"icon_list", "icon_options"}},
            {"LoginLook.cpp: icon", {"usernameIcon", "passwordIcon", "edit_nickname_icon", "edit_sex_icon"}},
            {"UIScrollViewWQExtension.cpp: imageName", {"noFocusIcon", "nofollow"}},
            {"XXSettingCtrl.cpp: image", {}}, // every row is built with no picture
            {"XXBiliVideoView.cpp: loadingFrameName(1)", {"loading_1_03"}},
            {"XXBiliVideoView.cpp: loadingFrameName(i)", {}},
            {"UIViewControllerHUD.cpp: loading_%u (no loop)", {"loading_0", "loading_1", "loading_2", "loading_3", "loading_4"}},
            {"XXLevelCenter.cpp: name", {}},
            // The stretchable picture's own loader: its callers are read above.
            {"UIImageWQExtention.cpp: name", {}},
            {"VMDirectSeedingCtrl.cpp: daban_%05d-min (no loop)", {}},
            {"VMLevelImageView.cpp: (user ? \"icon_user_\" : \"icon_star_\") in a name", {}},
        };
        for (int tier = 0; tier < 6; ++tier)
            for (const char* stem : {"level_chat_bg_", "star_level_", "user_level_"})
                m["XXLevelCenter.cpp: name"].push_back(stem + std::to_string(tier));
        for (int level = 1; level <= 6; ++level)
            for (const char* who : {"icon_user_", "icon_star_"})
                for (const char* size : {"_16", "_24", "_150"})
                    m["VMLevelImageView.cpp: (user ? \"icon_user_\" : \"icon_star_\") in a name"].push_back(
                        who + std::to_string(level) + size);
        // The start animation's frames, by the index its timer carries.
        for (int frame = 0; frame < 130; ++frame) {
            char name[32];
            std::snprintf(name, sizeof name, "daban_%05d-min", frame);
            m["VMDirectSeedingCtrl.cpp: daban_%05d-min (no loop)"].push_back(name);
        }
        for (int frame = 1; frame <= 12; ++frame)
            m["XXBiliVideoView.cpp: loadingFrameName(i)"].push_back("loading_" + std::to_string(frame) + "_03");
        return m;
    }();
    return calls;
}

TEST(PictureNames, EveryNameTheReadingCannotFollowIsAccountedFor)
{
    const auto shipped = shippedNames();
    for (const auto& call : found().unresolved) {
        const auto it = accounted().find(call);
        if (it == accounted().end()) {
            ADD_FAILURE() << "a picture named where this test cannot follow: " << call;
            continue;
        }
        for (const auto& name : it->second)
            EXPECT_TRUE(shipped.count(name)) << name << " (" << call << ") is not in resources/images";
    }
    // An entry whose call is gone is dropped, so the list stays true.
    for (const auto& [call, names] : accounted())
        EXPECT_TRUE(found().unresolved.count(call)) << "no longer in the code: " << call;
}

} // namespace
