#include "platform/TextEncoding.h"

#include <iconv.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

namespace platform::encoding {

Converter::Converter(std::string_view to, std::string_view from)
    : m_cd(iconv_open(std::string(to).c_str(), std::string(from).c_str()))
{
}

Converter::~Converter()
{
    if (ok())
        iconv_close(static_cast<iconv_t>(m_cd));
}

bool Converter::ok() const
{
    return static_cast<iconv_t>(m_cd) != reinterpret_cast<iconv_t>(-1);
}

std::string Converter::convert(std::string_view input)
{
    if (!ok())
        return {};
    const auto cd = static_cast<iconv_t>(m_cd);
    // A conversion that failed part-way leaves no state behind for the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Room for one input byte growing to three or four output bytes in the
    // common cases; E2BIG grows it further.
    std::string out(input.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    size_t used = 0;
    auto step = [&](bool flush) {
        char* outPtr = out.data() + used;
        size_t outLeft = out.size() - used;
        size_t rc = flush ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft)
                          : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        used = out.size() - outLeft;
        if (rc != static_cast<size_t>(-1))
            return true;
        if (errno != E2BIG)
            return false; // EILSEQ, or EINVAL for a truncated sequence
        out.resize(out.size() * 2);
        return true;
    };
    while (inLeft > 0) {
        if (!step(false))
            return {};
    }
    // Flush any shift state; repeat only when the buffer had to grow.
    for (;;) {
        size_t before = out.size();
        if (!step(true))
            return {};
        if (out.size() == before)
            break;
    }
    out.resize(used);
    return out;
}

namespace {

// Opening a descriptor costs more than converting a chat line (iconv looks
// the charsets up by name each time), so each thread keeps the few it uses.
// convert starts every call from the initial state, so reuse changes nothing.
struct ConverterCache {
    struct Entry {
        std::string to;
        std::string from;
        std::unique_ptr<Converter> converter;
    };
    static constexpr size_t kKept = 8;
    std::vector<Entry> entries;
    ConverterCache() { alive() = true; }
    ~ConverterCache() { alive() = false; }
    // Trivially destroyed, so a conversion from a thread's exit-time
    // teardown, after the cache went, still finds out.
    static bool& alive()
    {
        thread_local bool flag = false;
        return flag;
    }
};

std::string run(std::string_view input, std::string_view to, std::string_view from)
{
    thread_local ConverterCache cache;
    if (!ConverterCache::alive()) {
        Converter once{to, from};
        return once.convert(input);
    }
    for (auto& entry : cache.entries)
        if (entry.to == to && entry.from == from)
            return entry.converter->convert(input);
    if (cache.entries.size() >= ConverterCache::kKept)
        cache.entries.erase(cache.entries.begin());
    cache.entries.push_back({std::string(to), std::string(from), std::make_unique<Converter>(to, from)});
    return cache.entries.back().converter->convert(input);
}

} // namespace

std::string toUtf8(std::string_view bytes, std::string_view charset)
{
    return run(bytes, "UTF-8", charset);
}

std::string fromUtf8(std::string_view utf8, std::string_view charset)
{
    return run(utf8, charset, "UTF-8");
}

} // namespace platform::encoding
