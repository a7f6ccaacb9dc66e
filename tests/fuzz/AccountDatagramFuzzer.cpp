// Fuzz target of the account kernel's receiving side, below the records:
// arbitrary bytes as a socket payload (ACCOUNT_FUZZ_FRAME: length field, then
// the datagram), as a datagram, or (ACCOUNT_FUZZ_CIPHER) as an enciphered
// message. Whatever is accepted must come back unchanged through the sending
// side, so a reader that misplaces a field shows as a trap, not only a crash.
// Built in the fuzz build (VELMORA_FUZZ) and run by scripts/fuzz.sh.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "account_kernel/AccountDefaults.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"
#include "account_kernel/pack/PackPayload.h"

namespace {

const OBlowfish& Cipher()
{
    static const OBlowfish cipher(kAccountDefaultWireKey);
    return cipher;
}

void Check(bool abHolds)
{
    if (!abHolds) __builtin_trap();
}

#if defined(ACCOUNT_FUZZ_CIPHER)
void Fuzz(const uint8_t* apData, size_t aiSize)
{
    if (aiSize > 0xFFFF) return;
    std::vector<uint8_t> plain(aiSize);
    uint16_t wPlainLen = 0;
    if (Cipher().Decrypt(apData, uint16_t(aiSize), plain.data(), plain.size(), wPlainLen) != 1) return;
    Check(wPlainLen + 2 <= aiSize);
    std::vector<uint8_t> again(size_t(wPlainLen) + 9);
    uint16_t wLen = 0;
    Check(Cipher().Encrypt(plain.data(), wPlainLen, again.data(), again.size(), wLen) == 1);
    std::vector<uint8_t> back(wPlainLen + 1);
    uint16_t wBackLen = 0;
    Check(Cipher().Decrypt(again.data(), wLen, back.data(), back.size(), wBackLen) == 1);
    Check(wBackLen == wPlainLen && std::memcmp(back.data(), plain.data(), wPlainLen) == 0);
}
#else
void Fuzz(const uint8_t* apData, size_t aiSize)
{
    const uint8_t* pDatagram = apData;
    size_t iLen = aiSize;
#if defined(ACCOUNT_FUZZ_FRAME)
    auto payload = std::make_unique<STRU_OPACK_PAYLOAD>();
    if (ReadPackPayload(apData, aiSize, *payload) != 1) return;
    Check(payload->wLen + 2u <= aiSize);
    pDatagram = payload->aData;
    iLen = payload->wLen;
#endif
    auto record = std::make_unique<OPackRecord>();
    record->FillForReceive("127.0.0.1", 8007);
    uint32_t trailer = 0;
    if (OPackRecord::Unpack(Cipher(), *record, pDatagram, iLen, trailer) != 1) return;
    Check(record->wDataLen <= OPackRecord::MAX_DATA_LEN);
    Check(record->szToken[OPackRecord::TOKEN_LEN] == '\0');

    // A sender may pad with more blocks than the body needs, so the datagram
    // packed again is at most as long. A token with a zero inside goes out
    // cut there, as the reader keeps it.
    std::vector<uint8_t> again(iLen);
    uint16_t wLen = 0;
    Check(OPackRecord::Pack(Cipher(), *record, again.data(), wLen, again.size(), trailer) == 1);
    Check(wLen <= iLen);
    auto back = std::make_unique<OPackRecord>();
    uint32_t backTrailer = 0;
    Check(OPackRecord::Unpack(Cipher(), *back, again.data(), wLen, backTrailer) == 1);
    Check(backTrailer == trailer && back->wDataLen == record->wDataLen &&
          std::memcmp(back->aData, record->aData, record->wDataLen) == 0 && back->wSequence == record->wSequence &&
          back->byKind == record->byKind && back->byNeedReply == record->byNeedReply &&
          back->i64UserId == record->i64UserId && back->byFlag == record->byFlag &&
          back->GetPrefix() == record->GetPrefix() && std::strcmp(back->szToken, record->szToken) == 0);
}
#endif

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz(data, size);
    return 0;
}
