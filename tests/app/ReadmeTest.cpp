// README.md says what the programs offer: its list of console commands is the
// one `help` prints, and its lists of options are the ones velmora --help and
// velmora-sandbox --help print, neither with more nor with less.
#include "SandboxFixture.h"

#include "support/PollFiles.h"

#include <gtest/gtest.h>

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

    SandboxFixture sandbox;
    ASSERT_EQ(sandbox.error(), "");
    const auto script = sandbox.folder() / "help.txt";
    std::ofstream(script) << "help\nquit\n";
    const auto run = sandbox.runClient({"--script", script.string()});
    ASSERT_TRUE(run.ended) << run.output;
    // "HH:MM:SS.mmm help     usage   meaning": the usage's first word.
    std::set<std::string> commands;
    for (const auto& line : linesWith(run.output, {" help     "})) {
        std::istringstream words(line.substr(line.find(" help     ") + 10));
        std::string command;
        if (words >> command)
            commands.insert(command);
    }
    ASSERT_GE(commands.size(), 10u) << run.output;
    expectSame(readme, commands, "console commands");
}
