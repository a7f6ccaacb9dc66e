// README.md says what the programs offer: its list of console commands is the
// one `help` prints, and its lists of options are the ones velmora --help and
// velmora-sandbox --help print, neither with more nor with less. Each item's
// whole line is read: it begins with the usage as the program prints it
// (arguments and all) and what the program says of it (the limits with it),
// and the exit codes and the scripts' options and variables are the ones the
// programs and the scripts have.
#include "SandboxFixture.h"

#include "support/PollFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using test_support::readFile;

namespace {

// The lines of README.md under the heading `heading` ("## ..." or "### ..."),
// up to the next heading of the same or a higher level.
std::vector<std::string> section(const std::string& heading)
{
    std::istringstream in(readFile(VELMORA_SOURCE_DIR "/README.md"));
    const size_t level = heading.find(' ');
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        const size_t hashes = line.find_first_not_of('#');
        const bool isHeading = !line.empty() && line[0] == '#' && hashes != std::string::npos && line[hashes] == ' ';
        if (isHeading && inside && hashes <= level)
            break;
        if (inside)
            lines.push_back(line);
        if (line == heading)
            inside = true;
    }
    return lines;
}

// The first word in backquotes of each list item ("- `word ...`: ...").
std::set<std::string> listedWords(const std::vector<std::string>& lines)
{
    std::set<std::string> words;
    static const std::regex item(R"(^- `([^` ]+))");
    for (const auto& line : lines)
        if (std::smatch m; std::regex_search(line, m, item))
            words.insert(m[1]);
    return words;
}

// Every option ("-x", "--name") a program's usage text names.
std::set<std::string> optionsIn(const std::string& usage)
{
    std::set<std::string> options;
    static const std::regex option(R"((^|[\s\[|])(--?[a-z][a-z-]*))");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        options.insert((*it)[2]);
    return options;
}

std::string output(const std::string& program, const std::string& arguments)
{
    const auto file = std::filesystem::temp_directory_path() / ("velmora-readme-" + std::to_string(::getpid()));
    const std::string command = "timeout 60 '" + program + "' " + arguments + " >'" + file.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::string text = readFile(file);
    std::filesystem::remove(file);
    return text;
}

std::string join(const std::set<std::string>& words)
{
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : ", ") + w;
    return out;
}

void expectSame(const std::set<std::string>& readme, const std::set<std::string>& program, const char* what)
{
    std::set<std::string> missing, extra;
    for (const auto& w : program)
        if (!readme.count(w))
            missing.insert(w);
    for (const auto& w : readme)
        if (!program.count(w))
            extra.insert(w);
    EXPECT_TRUE(missing.empty()) << "README.md does not list " << what << ": " << join(missing);
    EXPECT_TRUE(extra.empty()) << "README.md lists " << what << " the program does not have: " << join(extra);
}

// Each list item ("- `...`: ...") whole, its wrapped lines joined with one space.
std::vector<std::string> listItems(const std::vector<std::string>& lines)
{
    std::vector<std::string> items;
    bool inItem = false;
    for (const auto& line : lines) {
        if (line.rfind("- `", 0) == 0) {
            items.push_back(line);
            inItem = true;
        } else if (inItem && line.rfind("  ", 0) == 0 && line.find_first_not_of(' ') != std::string::npos) {
            items.back() += " " + line.substr(line.find_first_not_of(' '));
        } else {
            inItem = false;
        }
    }
    return items;
}

// A section's text with its lines joined by spaces, as a person reads it.
std::string sectionText(const std::string& heading)
{
    std::string text;
    for (const auto& line : section(heading))
        text += (text.empty() ? "" : " ") + line.substr(std::min(line.find_first_not_of(' '), line.size()));
    return text;
}

// Usage and meaning of each line "  USAGE<two or more spaces>MEANING".
std::vector<std::pair<std::string, std::string>> usageLines(const std::vector<std::string>& lines)
{
    std::vector<std::pair<std::string, std::string>> out;
    static const std::regex row(R"(^\s*(\S(?:.*?\S)?)\s{2,}(\S.*?)\s*$)");
    for (const auto& line : lines)
        if (std::smatch m; std::regex_match(line, m, row))
            out.emplace_back(m[1], m[2]);
    return out;
}

// Every README item of `items` that begins with "- `usage`: meaning".
void expectItemsBeginWith(const std::vector<std::string>& items,
                          const std::vector<std::pair<std::string, std::string>>& rows, const char* what)
{
    for (const auto& [usage, meaning] : rows) {
        const std::string head = "- `" + usage + "`: " + meaning;
        bool found = false;
        for (const auto& item : items)
            found = found || item.rfind(head, 0) == 0;
        EXPECT_TRUE(found) << "README.md has no " << what << " line beginning \"" << head << "\"";
    }
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// What `help` prints in a session against the sandbox: each line's text
// after its "HH:MM:SS.mmm help     " (empty when the session failed).
std::vector<std::string> helpPrinted()
{
    SandboxFixture sandbox;
    EXPECT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "help.txt";
    std::ofstream(script) << "help\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()});
    EXPECT_TRUE(run.ended) << run.output;
    std::vector<std::string> lines;
    for (const auto& line : linesWith(run.output, {" help     "}))
        lines.push_back(line.substr(line.find(" help     ") + 10));
    return lines;
}

} // namespace

TEST(Readme, ListsTheOptionsEachProgramHas)
{
    const auto velmora = listedWords(section("### velmora"));
    ASSERT_FALSE(velmora.empty()) << "README.md has no \"### velmora\" list of options";
    expectSame(velmora, optionsIn(output(VELMORA_PROGRAM, "--help")), "velmora options");

    const auto sandbox = listedWords(section("### velmora-sandbox"));
    ASSERT_FALSE(sandbox.empty()) << "README.md has no \"### velmora-sandbox\" list of options";
    expectSame(sandbox, optionsIn(output(VELMORA_SANDBOX_PROGRAM, "--help")), "velmora-sandbox options");
}

TEST(Readme, ListsTheConsoleCommandsHelpPrints)
{
    const auto readme = listedWords(section("## The console's commands"));
    ASSERT_FALSE(readme.empty()) << "README.md has no \"## The console's commands\" list";

    const auto help = helpPrinted();
    // "usage   meaning": the usage's first word.
    std::set<std::string> commands;
    for (const auto& line : help) {
        std::istringstream words(line);
        std::string command;
        if (words >> command)
            commands.insert(command);
    }
    ASSERT_GE(commands.size(), 10u);
    expectSame(readme, commands, "console commands");
}

TEST(Readme, EachOptionsLineIsTheHelpsWholeLine)
{
    const std::string help = output(VELMORA_PROGRAM, "--help");
    std::vector<std::string> optionLines;
    for (const auto& line : splitLines(help))
        if (line.rfind("  -", 0) == 0)
            optionLines.push_back(line);
    const auto rows = usageLines(optionLines);
    ASSERT_GE(rows.size(), 8u) << help;
    expectItemsBeginWith(listItems(section("### velmora")), rows, "velmora option");
    // The exit codes are the ones --help gives.
    const auto codes = help.find("Exit codes: ");
    ASSERT_NE(codes, std::string::npos) << help;
    const std::string exitCodes = help.substr(codes, help.find('\n', codes) - codes);
    EXPECT_NE(sectionText("### velmora").find(exitCodes), std::string::npos)
        << "README.md's velmora options do not say \"" << exitCodes << "\"";

    // velmora-sandbox's usage names each option with its value.
    const std::string usage = output(VELMORA_SANDBOX_PROGRAM, "--help");
    std::vector<std::pair<std::string, std::string>> sandboxOptions;
    static const std::regex bracket(R"(\[(--[a-z-]+(?: [A-Z]+)?)\])");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), bracket); it != std::sregex_iterator(); ++it)
        sandboxOptions.emplace_back((*it)[1], "");
    ASSERT_GE(sandboxOptions.size(), 3u) << usage;
    expectItemsBeginWith(listItems(section("### velmora-sandbox")), sandboxOptions, "velmora-sandbox option");
}

TEST(Readme, EachConsoleCommandsLineIsHelpsWholeLine)
{
    const auto rows = usageLines(helpPrinted());
    ASSERT_GE(rows.size(), 10u);
    expectItemsBeginWith(listItems(section("## The console's commands")), rows, "console command");
}

// run.sh's options are the ones its case takes, with its usage line; every
// variable run.sh, install-deps.sh and test.sh read is named in README.md,
// and README.md names none of theirs that they do not read.
TEST(Readme, TheScriptsOptionsAndVariablesAreTheScripts)
{
    const std::string runScript = readFile(VELMORA_SOURCE_DIR "/scripts/run.sh");
    const std::string text = sectionText("### scripts/run.sh and scripts/test.sh");
    std::smatch usage;
    ASSERT_TRUE(std::regex_search(runScript, usage, std::regex(R"re(echo "(usage: scripts/run.sh [^"]*)")re")));
    EXPECT_NE(text.find("`" + std::string(usage[1]).substr(7) + "`"), std::string::npos)
        << "README.md does not give run.sh's usage `" << std::string(usage[1]).substr(7) << "`";
    std::set<std::string> runOptions;
    static const std::regex option(R"(\n  (-[a-z])\) )");
    for (auto it = std::sregex_iterator(runScript.begin(), runScript.end(), option); it != std::sregex_iterator(); ++it)
        runOptions.insert((*it)[1]);
    ASSERT_GE(runOptions.size(), 2u);
    std::set<std::string> readmeOptions;
    const auto items = listItems(section("### scripts/run.sh and scripts/test.sh"));
    for (const auto& item : items)
        if (item.rfind("- `scripts/run.sh` ", 0) == 0) {
            static const std::regex flag(R"(`(-[a-z])`)");
            for (auto it = std::sregex_iterator(item.begin(), item.end(), flag); it != std::sregex_iterator(); ++it)
                readmeOptions.insert((*it)[1]);
        }
    expectSame(readmeOptions, runOptions, "run.sh options");

    std::set<std::string> scriptVariables;
    static const std::regex read(R"(\$\{([A-Z][A-Z_]+)(?::-|-|\})|\$([A-Z][A-Z_]+))");
    for (const char* script : {"/scripts/run.sh", "/scripts/install-deps.sh", "/scripts/test.sh", "/scripts/fuzz.sh"}) {
        const std::string body = readFile(std::string(VELMORA_SOURCE_DIR) + script);
        for (auto it = std::sregex_iterator(body.begin(), body.end(), read); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1].matched ? (*it)[1] : (*it)[2];
            // What the shell and the machine set, and the scripts' own.
            static const std::set<std::string> notTheUsers = {"BASH_SOURCE", "SECONDS", "PATH", "HOME", "DISPLAY",
                                                              "WAYLAND_DISPLAY", "DEBIAN_FRONTEND"};
            // A variable the script sets itself is not the user's.
            const std::regex assigned("(^|\n)[ \t]*(export[ \t]+)?" + name + "=");
            if (!notTheUsers.count(name) && !std::regex_search(body, assigned))
                scriptVariables.insert(name);
        }
    }
    std::set<std::string> readmeVariables;
    static const std::regex named(R"(`([A-Z][A-Z_]+)(?:=[^`]*)?`)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), named); it != std::sregex_iterator(); ++it)
        readmeVariables.insert((*it)[1]);
    // Beside the scripts' variables the section names the build's options
    // and what the tests read, which are not the scripts'.
    const std::string cmake = readFile(VELMORA_SOURCE_DIR "/CMakeLists.txt");
    const std::string fixture = readFile(VELMORA_SOURCE_DIR "/tests/sandbox/SandboxFixture.cpp");
    for (auto it = readmeVariables.begin(); it != readmeVariables.end();)
        if (!scriptVariables.count(*it)
            && (cmake.find("option(" + *it + " ") != std::string::npos || fixture.find("\"" + *it + "\"") != std::string::npos))
            it = readmeVariables.erase(it);
        else
            ++it;
    expectSame(readmeVariables, scriptVariables, "script variables");
}
