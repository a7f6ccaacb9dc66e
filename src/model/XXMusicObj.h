// One accompaniment song as the song list knows it: its id at the song
// service, title, singer and the addresses of its three files, each kept
// exactly as received (absent when never set). A plain value; no lock.
//
// Every reader that downloads, names or plays a file asks for the address
// through songurl(), musicurl() or dat(): the download manager names a file
// after the MD5 of that form, so two readers of one song always meet the same
// file. The store writes the NoDecode forms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class XXMusicObj {
public:
    // The song's id at the song service and the key of the local songs table;
    // 0 when unknown.
    int64_t songid = 0;
    std::optional<std::string> name;
    std::optional<std::string> artist;

    // The addresses rebuilt by songURLEncode; "" when nothing is stored.
    std::string songurl() const { return songURLEncode(m_songurl); }
    std::string musicurl() const { return songURLEncode(m_musicurl); }
    std::string dat() const { return songURLEncode(m_dat); }

    // The addresses as they were stored.
    const std::optional<std::string>& songurlNoDecode() const { return m_songurl; }
    const std::optional<std::string>& musicurlNoDecode() const { return m_musicurl; }
    const std::optional<std::string>& datNoDecode() const { return m_dat; }

    void setSongurl(std::optional<std::string> url) { m_songurl = std::move(url); }
    void setMusicurl(std::optional<std::string> url) { m_musicurl = std::move(url); }
    void setDat(std::optional<std::string> url) { m_dat = std::move(url); }

    // The address with runs of "/" collapsed and only its last path component
    // percent-encoded ("%" too, so an escaped name is escaped again): the base
    // name byte by byte, letters, digits and "-._~" kept, then "." and the
    // extension. A name without extension ends in "."; nothing gives "".
    static std::string songURLEncode(const std::optional<std::string>& url);

private:
    std::optional<std::string> m_songurl; // vocal recording
    std::optional<std::string> m_musicurl; // accompaniment audio
    std::optional<std::string> m_dat; // lyric or song data file
};
