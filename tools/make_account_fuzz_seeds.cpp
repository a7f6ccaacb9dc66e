// Writes the committed seeds of the account kernel's fuzz targets: the
// packs the tests build (a login, a keep-alive, every reply record), as
// record data, as enciphered datagrams, as socket payloads and as
// enciphered messages.
//
//   make_account_fuzz_seeds CORPUS_DIR      (tests/fuzz/corpus)
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "account_kernel/AccountDefaults.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/pack/PackPayload.h"
#include "account_kernel/records/AccountReplies.h"
#include "account_kernel/records/AccountRequests.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// Packs one record into its data bytes: the buffer starts at 1025 bytes, which is the limit passed
// to OPackRecordInto, and is then cut to the length that call returns.
template <class Record>
Bytes Data(Record record)
{
    Bytes out(1025);
    out.resize(size_t(OPackRecordInto(record, out.data(), int32_t(out.size()))));
    return out;
}

// The stream is a temporary, so the file is closed when the statement ends. A second run replaces
// a seed of the same name.
void Write(const fs::path& dir, const std::string& name, const Bytes& bytes)
{
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const OBlowfish cipher(kAccountDefaultWireKey);

    STRU_OREDIRECT_RS redirect;
    redirect.i64UserId = 10086;
    redirect.aServerIp[0] = 127;
    redirect.aServerIp[3] = 2;
    redirect.wServerPort = 8007;

    STRU_OLOGIN_RS login;
    login.byResult = 1;
    login.i64UserId = 10086;
    login.dwSession = 99;
    OCopyText(login.szFailReason, "wrong password");
    OCopyText(login.szToken, "0123456789abcdef0123456789abcdef");

    STRU_OUSER_STATE status;
    status.i64UserId = 10086;
    status.byState = 1;

    STRU_OUSER_VALUE_RS values;
    values.i64UserId = 10086;
    values.dwValueSum = 300;
    // The count and the vector are set separately, so change both together: here 2 and two
    // entries, of which only the first is filled in.
    values.wCount = 2;
    values.vecEntries.resize(2);
    values.vecEntries[0].byServiceType = 1;
    values.vecEntries[0].dwGrowValue = 100;

    STRU_OUSER_INFO_RS info;
    info.i64UserId = 10086;
    OCopyText(info.szNickName, "nick");
    OCopyText(info.szCity, "Shenzhen");
    OCopyText(info.szIntro, "hello");

    STRU_OSTORE_ROOM_LIST_RS rooms;
    rooms.byResult = 1;
    rooms.byCount = 2;
    rooms.vecRooms.resize(2);
    OCopyText(rooms.vecRooms[0].szRoomName, "room one");
    rooms.vecRooms[0].dwRoomId = 1001;
    rooms.vecRooms[1].dwRoomId = 1002;

    STRU_OSTORE_ROOM stored;
    stored.i64UserId = 10086;
    stored.byOperation = STRU_OSTORE_ROOM::OP_STORED;
    stored.dwRoomId = 1001;
    OCopyText(stored.szRoomName, "room one");

    STRU_OCHG_USER_INFO_RS profile;
    profile.i64UserId = 10086;
    profile.byResult = 1;

    // The target name picks the directory: "login" ends up as account_reply_login/seed under the
    // corpus.
    const struct {
        const char* target;
        Bytes data;
    } replies[] = {
        { "redirect", Data(redirect) }, { "login", Data(login) },     { "status", Data(status) },
        { "keep_alive", Data(STRU_OKEEP_ALIVE_RS {}) }, { "values", Data(values) }, { "info", Data(info) },
        { "rooms", Data(rooms) },       { "store_room", Data(stored) }, { "profile", Data(profile) },
    };

    STRU_OLOGIN_RQ loginRq;
    OCopyText(loginRq.szUserName, "10086");
    loginRq.SetDeviceId("device");
    STRU_OKEEP_ALIVE_RQ alive;
    alive.i64UserId = 10086;

    // Order decides the file names: the two requests become pack0 and pack1, the nine replies
    // pack2 to pack10. Inserting a record earlier renames all that follow. The requests get no
    // account_reply seed, since only the replies are written in the loop below.
    std::vector<Bytes> packData = { Data(loginRq), Data(alive) };
    for (const auto& reply : replies) {
        Write(corpus / ("account_reply_" + std::string(reply.target)), "seed", reply.data);
        packData.push_back(reply.data);
    }

    int index = 0;
    for (const Bytes& data : packData) {
        // A new record each pass, so no field carries over from the previous pack.
        auto record = std::make_unique<OPackRecord>();
        // index is still the old value here, so pack0 is filled with 1 and pack10 with 11. The
        // requests are sent as KIND_REPLY too.
        record->FillForSend("127.0.0.1", 8007, data.data(), data.size(), uint16_t(index + 1), OPackRecord::KIND_REPLY,
                            0, 0, 10086, kAccountDefaultToken, 102);
        Bytes datagram(OPackRecord::SEND_CAPACITY);
        uint16_t len = 0;
        // Any result but 1 ends the run with exit code 1; seeds written before that stay on disk.
        if (OPackRecord::Pack(cipher, *record, datagram.data(), len, datagram.size()) != 1) return 1;
        // Cuts the buffer from SEND_CAPACITY to the packed length, so no unused tail reaches the
        // seeds.
        datagram.resize(len);
        Bytes payload(len + 2);
        size_t payloadLen = 0;
        WritePackPayload(datagram.data(), len, payload.data(), payload.size(), payloadLen);
        // The increment happens once per pack, after the name is built, so the three files below
        // share one name in different directories.
        const std::string name = "pack" + std::to_string(index++);
        Write(corpus / "account_datagram", name, datagram);
        Write(corpus / "account_frame", name, payload);
        // Leaves out the first 2 and last 4 bytes of the datagram: a 100-byte datagram gives a
        // 94-byte seed. The datagram must hold at least 6 bytes, or the two iterators would cross.
        Write(corpus / "account_cipher", name, Bytes(datagram.begin() + 2, datagram.end() - 4));
    }
    return 0;
}
