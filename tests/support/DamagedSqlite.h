// Damages a real SQLite file the way a failing disk or a torn write does, at
// known offsets of the file format: a table's b-tree made to loop back to its
// root, or some of its leaf pages overwritten with noise. The table's root is
// asked of Debian's sqlite3 program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace test_support {

class SqliteFile {
public:
    explicit SqliteFile(std::filesystem::path file)
        : m_file(std::move(file))
    {
        std::ifstream in(m_file, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (m_bytes.size() >= 100) {
            const uint32_t size = uint32_t(byte(16)) << 8 | byte(17); // big-endian; 1 means 65536
            m_pageSize = size == 1 ? 65536 : size;
        }
    }

    bool valid() const { return m_pageSize != 0 && m_bytes.size() % m_pageSize == 0; }

    // The table's root page number, from the sqlite3 program.
    std::optional<uint32_t> rootPage(const std::string& table) const
    {
        const std::string command =
            "sqlite3 '" + m_file.string() + "' \"SELECT rootpage FROM sqlite_master WHERE name='" + table + "'\"";
        std::string output;
        if (FILE* pipe = ::popen(command.c_str(), "r")) {
            char buffer[64];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            ::pclose(pipe);
        }
        const unsigned long page = std::strtoul(output.c_str(), nullptr, 10);
        return page > 0 ? std::optional<uint32_t>(uint32_t(page)) : std::nullopt;
    }

    // The child pages of an interior table page, left to right, its right-most
    // child last; empty when the page is no interior table page.
    std::vector<uint32_t> children(uint32_t page) const
    {
        const size_t at = pageOffset(page);
        const size_t header = at + (page == 1 ? 100 : 0);
        if (byte(header) != 0x05)
            return {};
        const size_t cells = size_t(byte(header + 3)) << 8 | byte(header + 4);
        std::vector<uint32_t> out;
        for (size_t i = 0; i < cells; ++i) {
            const size_t pointer = header + 12 + 2 * i;
            const size_t cell = at + (size_t(byte(pointer)) << 8 | byte(pointer + 1));
            out.push_back(read32(cell));
        }
        out.push_back(read32(header + 8));
        return out;
    }

    // The interior page's right-most child becomes the page itself: a reader
    // that follows the tree comes back to its start.
    void loopBackToItself(uint32_t page)
    {
        const size_t header = pageOffset(page) + (page == 1 ? 100 : 0);
        write32(header + 8, page);
    }

    // The page's bytes become noise.
    void scramble(uint32_t page, uint32_t seed)
    {
        std::mt19937 random(seed);
        const size_t at = pageOffset(page);
        for (size_t i = 0; i < m_pageSize; ++i)
            m_bytes[at + i] = char(random());
    }

    void save() const
    {
        std::ofstream out(m_file, std::ios::binary | std::ios::trunc);
        out.write(m_bytes.data(), std::streamsize(m_bytes.size()));
    }

private:
    size_t pageOffset(uint32_t page) const { return size_t(page - 1) * m_pageSize; }
    uint8_t byte(size_t at) const { return uint8_t(m_bytes.at(at)); }
    uint32_t read32(size_t at) const
    {
        return uint32_t(byte(at)) << 24 | uint32_t(byte(at + 1)) << 16 | uint32_t(byte(at + 2)) << 8 | byte(at + 3);
    }
    void write32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.at(at + size_t(i)) = char(value >> (24 - 8 * i));
    }

    std::filesystem::path m_file;
    std::vector<char> m_bytes;
    size_t m_pageSize = 0;
};

} // namespace test_support
