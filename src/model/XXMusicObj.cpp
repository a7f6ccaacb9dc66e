/*
 * Rebuilds a song address by splitting it at slashes, dropping empty parts, escaping the base name
 * of the last part and joining everything again; the parts are views into the caller's string
 * until then.
 */
#include "model/XXMusicObj.h"

#include "platform/Percent.h"

#include <vector>

std::string XXMusicObj::songURLEncode(const std::optional<std::string>& url)
{
    if (!url)
        return {};
    std::vector<std::string_view> components;
    std::string_view rest(*url);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (!component.empty())
            components.push_back(component);
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    if (components.empty())
        return {};

    const std::string_view last = components.back();
    const size_t dot = last.rfind('.');
    const std::string extension = dot == std::string_view::npos ? std::string() : std::string(last.substr(dot + 1));
    // Every "." + extension goes, not just the final one: "x.mp3.mp3" is "x".
    const std::string suffix = "." + extension;
    std::string base(last);
    // Each search resumes at the cut, so "a.mp3b.mp3" loses both suffixes and becomes "ab".
    for (size_t at = base.find(suffix); at != std::string::npos; at = base.find(suffix, at))
        base.erase(at, suffix.size());
    const std::string encodedLast = platform::percentEscape(base, platform::kPercentKeepTilde) + suffix;

    // A bare file name has no first component apart from itself.
    if (components.size() == 1)
        return encodedLast;
    std::string out(components.front());
    out += "//";
    for (size_t i = 1; i + 1 < components.size(); ++i) {
        out += components[i];
        out += '/';
    }
    return out + encodedLast;
}
