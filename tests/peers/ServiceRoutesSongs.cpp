// The demo world's outside song service: a small catalogue searched by title
// or singer, 30 songs a page, answered as the service enciphers its replies,
// and each song's vocal, accompaniment and song files.
#include "peers/ServiceRoutes.h"

#include "peers/MediaTools.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace peers {

namespace {

using nlohmann::json;

// Ten sentences, one every three seconds of the thirty-second song, as a karaoke song file carries them: a
// singer meets a line at any time of it.
const char* const kSongCsv = R"(0, 0, Header, 1, 1, 480
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Time_signature, 4, 2, 24, 8
1, 0, Lyric_t, "<sentence @type=1>Sing"
1, 0, Note_on_c, 0, 60, 100
1, 2400, Note_off_c, 0, 60, 0
1, 2880, Lyric_t, "<sentence>along"
1, 2880, Note_on_c, 0, 61, 100
1, 5280, Note_off_c, 0, 61, 0
1, 5760, Lyric_t, "<sentence>tonight"
1, 5760, Note_on_c, 0, 62, 100
1, 8160, Note_off_c, 0, 62, 0
1, 8640, Lyric_t, "<sentence>with the band"
1, 8640, Note_on_c, 0, 63, 100
1, 11040, Note_off_c, 0, 63, 0
1, 11520, Lyric_t, "<sentence>under the lights"
1, 11520, Note_on_c, 0, 64, 100
1, 13920, Note_off_c, 0, 64, 0
1, 14400, Lyric_t, "<sentence>every voice"
1, 14400, Note_on_c, 0, 65, 100
1, 16800, Note_off_c, 0, 65, 0
1, 17280, Lyric_t, "<sentence>carries the tune"
1, 17280, Note_on_c, 0, 66, 100
1, 19680, Note_off_c, 0, 66, 0
1, 20160, Lyric_t, "<sentence>one more time"
1, 20160, Note_on_c, 0, 67, 100
1, 22560, Note_off_c, 0, 67, 0
1, 23040, Lyric_t, "<sentence>all together"
1, 23040, Note_on_c, 0, 68, 100
1, 25440, Note_off_c, 0, 68, 0
1, 25920, Lyric_t, "<sentence>good night"
1, 25920, Note_on_c, 0, 69, 100
1, 28320, Note_off_c, 0, 69, 0
1, 28800, End_track
0, 0, End_of_file
)";

std::string base64(const std::string& bytes)
{
    // Four characters for every three bytes begun, plus one for the NUL that EVP_EncodeBlock
    // appends. Five bytes need 8 + 1; the call returns 8, and the resize below drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

// A file that cannot be opened reads as "", which callers treat as a failure.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file made by a Debian program into a temporary path (OUT in argv), read
// back whole; "" when the program failed.
std::string madeBy(std::vector<std::string> argv, const std::string& suffix)
{
    // mkstemp fills in the X's, so this must be a writable array. The file it creates reserves the
    // unique name, and the program writes to that name plus the suffix, from which ffmpeg picks
    // its output format. Both files have to be removed at the end.
    char pattern[] = "/tmp/velmora-song-peer-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        return {};
    ::close(fd);
    const std::string path = std::string(pattern) + suffix;
    // Only an argument that is exactly "OUT" is replaced, in this function's own copy of the list.
    for (auto& arg : argv)
        if (arg == "OUT")
            arg = path;
    const ToolResult result = runTool(argv);
    // The bytes are read before the file is removed, and whatever a failed program left behind is
    // dropped.
    std::string bytes = result.exitCode == 0 ? readFile(path) : std::string();
    std::remove(path.c_str());
    std::remove(pattern);
    return bytes;
}

// A thirty-second stereo sine tone, as long as the song file: 480 ticks per 500000 microseconds
// make 960 ticks a second, and the track ends at tick 28800.
std::string toneMp3(int frequency)
{
    return madeBy({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                   "sine=frequency=" + std::to_string(frequency) + ":duration=30:sample_rate=44100", "-ac", "2",
                   "-c:a", "libmp3lame", "-b:a", "96k", "OUT"},
                  ".mp3");
}

// A ".mdm" song file: three leading bytes, then the Standard MIDI File.
std::string songFile()
{
    char pattern[] = "/tmp/velmora-song-csv-XXXXXX";
    const int fd = ::mkstemp(pattern);
    if (fd < 0)
        return {};
    const std::string csv = kSongCsv;
    // A short write counts as a failure, and csvmidi is then not run on half a song.
    const bool written = ::write(fd, csv.data(), csv.size()) == ssize_t(csv.size());
    ::close(fd);
    std::string midi = written ? madeBy({"csvmidi", "-z", pattern, "OUT"}, ".mid") : std::string();
    std::remove(pattern);
    // The prefix is added only to a real MIDI file, so "" still reaches fileReply as the sign of
    // failure.
    return midi.empty() ? std::string() : std::string("MDM") + midi;
}

// The once_flag makes this struct impossible to copy or move, so it is handed out by reference.
struct SongFiles {
    std::once_flag made;
    std::string vocal, music, song;
};

// The files are made on the first download, not when the routes are added. Requests arriving
// meanwhile wait in call_once. A program that fails leaves its string empty for the rest of the
// run, because the lambda still returns normally and is not called again.
SongFiles& songFiles()
{
    static SongFiles files;
    std::call_once(files.made, [] {
        files.vocal = toneMp3(330);
        files.music = toneMp3(440);
        files.song = songFile();
    });
    return files;
}

HttpPeerReply fileReply(const std::string& bytes, const char* contentType)
{
    // Empty bytes mean the file was not made, so the client gets a 500 and not an empty download.
    if (bytes.empty())
        return HttpPeerReply::text("the file could not be made", "text/plain", 500);
    HttpPeerReply reply = HttpPeerReply::text(bytes, contentType);
    // Pieces with a pause between them, so a client sees the download move.
    reply.chunkSize = 8192;
    // A tone of 30 seconds at 96 kbit/s is about 360000 bytes, or some 44 pieces, so the pauses
    // add nearly half a second.
    reply.chunkDelay = std::chrono::milliseconds(10);
    return reply;
}

// An empty keyword matches every song. Case counts here, unlike in the user search: "sing" does
// not find "Sing along".
bool matches(const CatalogueSong& song, const std::string& keyword)
{
    return keyword.empty() || song.name.find(keyword) != std::string::npos
        || song.artist.find(keyword) != std::string::npos;
}

} // namespace

const std::vector<CatalogueSong>& songCatalogue()
{
    // Built once on first use and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<CatalogueSong> catalogue = [] {
        struct Title {
            const char* name;
            const char* artist;
        };
        // Enough "歌" songs for a second page.
        std::vector<Title> titles = {{"晴天", "周杰伦"}, {"夜曲", "周杰伦"}, {"Moon River", "Audrey"},
                                     {"小幸运", "田馥甄"}, {"Sing along", "Velmora Band"}};
        std::vector<CatalogueSong> songs;
        int64_t id = 101;
        // Each song's folder carries its id, so the id may only move on after the paths are built.
        // The named titles get 101 to 105, the numbered ones 106 to 137.
        auto add = [&](const std::string& name, const std::string& artist) {
            const std::string folder = "/songs/" + std::to_string(id) + "/";
            // The file names contain spaces and are kept unescaped; the same text serves as the
            // route's path and in the links of the search reply.
            songs.push_back({id, name, artist, folder + "vocal take.mp3", folder + "my song.mp3",
                             folder + "my song.mdm"});
            ++id;
        };
        for (const Title& title : titles)
            add(title.name, title.artist);
        // A search for "歌" matches just these 32, giving 30 on the first page and 2 on the second
        // at 30 a page.
        for (int i = 1; i <= 32; ++i)
            add("情歌 " + std::to_string(i), "歌手 " + std::to_string(i));
        return songs;
    }();
    return catalogue;
}

// AES-256 in CBC mode, then Base64. A key shorter than 32 bytes is filled up with zeros and a
// longer one is cut. The iv must hold at least 16 bytes, since OpenSSL reads that many without
// knowing its length. Any failure gives "".
std::string songReplyCipher(const std::string& plain, const std::string& key, const std::string& iv)
{
    unsigned char keyBytes[32] = {};
    key.copy(reinterpret_cast<char*>(keyBytes), 32);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Padding adds 1 to 16 bytes, so 16 bytes of text become 32. The final call writes its block
    // after the n bytes already there.
    std::string out(plain.size() + 16, '\0');
    int n = 0, last = 0;
    const bool ok = context
        && EVP_EncryptInit_ex(context, EVP_aes_256_cbc(), nullptr, keyBytes,
                              reinterpret_cast<const unsigned char*>(iv.data())) == 1
        && EVP_EncryptUpdate(context, reinterpret_cast<unsigned char*>(out.data()), &n,
                             reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) == 1
        && EVP_EncryptFinal_ex(context, reinterpret_cast<unsigned char*>(out.data()) + n, &last) == 1;
    // Reached on failure as well; freeing a null context does nothing.
    EVP_CIPHER_CTX_free(context);
    if (!ok)
        return {};
    out.resize(size_t(n + last));
    return base64(out);
}

void addSongRoutes(HttpPeerRouteTable& table, std::shared_ptr<ServiceWorld> world)
{
    table.push_back({"GET", "/V10/Song/Search", {}, [](const HttpPeerRequest& r) {
        // The signature covers the whole address before "&secret=".
        const size_t at = r.query.find("&secret=");
        if (at == std::string::npos)
            return HttpPeerReply::text("no secret", "text/plain", 403);
        // Rebuilt from the Host header, the path and the query as received, so the client must
        // have signed exactly this text, with the same host name and parameter order.
        const std::string address = "http://" + r.header("Host") + r.path + "?" + r.query.substr(0, at);
        // 8 is the length of "&secret=". Everything after it is compared, so the secret must be
        // the last parameter.
        if (r.query.substr(at + 8) != md5Hex(kSongSearchPrefix + address))
            return HttpPeerReply::text("bad secret", "text/plain", 403);
        const auto begin = number(r, "begin");
        const auto num = number(r, "num");
        // "begin" is a page number counted from 1 and "num" the page size; neither has a default.
        if (!begin || *begin < 1 || !num || *num < 1 || r.param("ip") != "::1")
            return HttpPeerReply::text("bad query", "text/plain", 400);
        const std::string keyword = r.param("keyword");
        const std::string base = "http://" + r.header("Host");
        json result = json::array();
        int64_t skipped = 0;
        for (const CatalogueSong& song : songCatalogue()) {
            if (!matches(song, keyword))
                continue;
            // Only matching songs are counted, as the keyword test comes first. For "歌" with begin
            // 2 and num 30, thirty matches are passed over and the remaining two are listed.
            if (skipped++ < (*begin - 1) * *num)
                continue;
            if (int64_t(result.size()) == *num)
                break;
            // The texts and links are Base64 inside the JSON, and the id is a plain decimal
            // string. The whole JSON is enciphered afterwards.
            result.push_back({{"songid", std::to_string(song.id)},
                              {"name", base64(song.name)},
                              {"artist", base64(song.artist)},
                              {"songurl", base64(base + song.songPath)},
                              {"musicurl", base64(base + song.musicPath)},
                              {"dat", base64(base + song.datPath)}});
        }
        return HttpPeerReply::text(songReplyCipher(json{{"result", result}, {"code", 0}}.dump()), "text/plain");
    }});
    // Every song has its own three paths, but all of them serve the same three shared files.
    for (const CatalogueSong& song : songCatalogue()) {
        table.push_back({"GET", song.songPath, {}, [](const HttpPeerRequest&) {
            return fileReply(songFiles().vocal, "audio/mpeg");
        }});
        table.push_back({"GET", song.musicPath, {}, [](const HttpPeerRequest&) {
            return fileReply(songFiles().music, "audio/mpeg");
        }});
        table.push_back({"GET", song.datPath, {}, [](const HttpPeerRequest&) {
            return fileReply(songFiles().song, "application/octet-stream");
        }});
    }
    (void)world;
}

} // namespace peers
