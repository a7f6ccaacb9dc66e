// Writes an illegal-word list file in the form the word filter loads: a header
// byte, the entry count, entries (kind byte, enciphered length, the word in
// GB18030 enciphered as a room-server body) and the checksum.
//
//   make_word_list [--kind K] [--header H] WORDS.txt OUTPUT.qxw
//
// WORDS.txt holds one UTF-8 word per line; empty lines are skipped. Every
// entry gets kind K (5, the kind the filter keeps, unless told otherwise).
// Builds the stand-in resources/Word_410.qxw from tools/word_list_stand_in.txt
// and the word lists of the tests.
#include "RoomKernel/base/pack/NetPack/CBlowfish.h"
#include "platform/Files.h"
#include "platform/TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

void put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

int usage()
{
    std::cerr << "usage: make_word_list [--kind K] [--header H] WORDS.txt OUTPUT.qxw\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int kind = 5;
    int header = 0x51;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--kind" || arg == "--header") && i + 1 < argc)
            (arg == "--kind" ? kind : header) = std::atoi(argv[++i]) & 0xFF;
        else
            files.push_back(arg);
    }
    if (files.size() != 2)
        return usage();

    std::ifstream input(files[0]);
    if (!input) {
        std::cerr << "make_word_list: cannot read " << files[0] << "\n";
        return 1;
    }
    std::vector<std::string> words;
    for (std::string line; std::getline(input, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        const std::string gb = platform::encoding::fromUtf8(line, "GB18030");
        if (gb.empty()) {
            std::cerr << "make_word_list: not UTF-8: " << line << "\n";
            return 1;
        }
        words.push_back(gb);
    }

    const CBlowfish cipher;
    std::vector<uint8_t> out;
    out.push_back(static_cast<uint8_t>(header));
    put32(out, static_cast<uint32_t>(words.size()));
    uint32_t sum = static_cast<uint32_t>(header) + static_cast<uint32_t>(words.size());
    for (const auto& word : words) {
        std::vector<uint8_t> body(CBlowfish::GetEncryptedLength(word.size()));
        uint16_t length = 0;
        if (cipher.Encrypt(word.data(), word.size(), body.data(), body.size(), length) != 1) {
            std::cerr << "make_word_list: word too long\n";
            return 1;
        }
        out.push_back(static_cast<uint8_t>(kind));
        out.push_back(static_cast<uint8_t>(length & 0xFF));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.insert(out.end(), body.begin(), body.begin() + length);
        sum += static_cast<uint32_t>(kind);
        for (size_t i = 0; i < length; ++i)
            sum += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(body[i])));
    }
    put32(out, sum);
    if (!platform::files::writeAtomic(files[1], out)) {
        std::cerr << "make_word_list: cannot write " << files[1] << "\n";
        return 1;
    }
    return 0;
}
