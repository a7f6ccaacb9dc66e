// One accompaniment song as the local store keeps it: its id at the song
// service, title, singer and the addresses of its three files, each exactly as
// received (absent when never set). A plain value; no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

class XXMusicObj {
public:
    // The song's id at the song service and the key of the local songs table;
    // 0 when unknown.
    int64_t songid = 0;
    std::optional<std::string> name;
    std::optional<std::string> artist;

    // The addresses with their last path component percent-escaped: the form
    // under which each file is downloaded and named on disk. Absent when
    // nothing is stored.
    std::optional<std::string> songurl() const { return encodeLastComponent(m_songurl); }
    std::optional<std::string> musicurl() const { return encodeLastComponent(m_musicurl); }
    std::optional<std::string> dat() const { return encodeLastComponent(m_dat); }

    // The addresses as they were stored.
    const std::optional<std::string>& songurlNoDecode() const { return m_songurl; }
    const std::optional<std::string>& musicurlNoDecode() const { return m_musicurl; }
    const std::optional<std::string>& datNoDecode() const { return m_dat; }

    void setSongurl(std::optional<std::string> url) { m_songurl = std::move(url); }
    void setMusicurl(std::optional<std::string> url) { m_musicurl = std::move(url); }
    void setDat(std::optional<std::string> url) { m_dat = std::move(url); }

private:
    static std::optional<std::string> encodeLastComponent(const std::optional<std::string>& url);

    std::optional<std::string> m_songurl; // vocal recording
    std::optional<std::string> m_musicurl; // accompaniment audio
    std::optional<std::string> m_dat; // lyric or song data file
};
