// Packs enciphered and deciphered per second (a keep-alive, the largest
// 967-byte pack) beside OpenSSL's Blowfish in ECB over the same number of
// bytes, and the key schedule's cost beside OpenSSL's, all in one run:
//   build/bench/account_kernel/bench_account_kernel
#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <memory>
#include <vector>

#include "account_kernel/AccountDefaults.h"
#include "account_kernel/pack/OBlowfish.h"
#include "account_kernel/pack/OPackRecord.h"

namespace {

const OBlowfish& Cipher()
{
    static const OBlowfish cipher(kAccountDefaultWireKey);
    return cipher;
}

std::unique_ptr<OPackRecord> Record(size_t aiDataLen)
{
    auto record = std::make_unique<OPackRecord>();
    std::vector<uint8_t> data(aiDataLen, 0x42);
    record->FillForSend("127.0.0.1", 8007, data.data(), data.size(), 7, 0, 2, 1, 10086, kAccountDefaultToken, 500);
    return record;
}

// One pack out and back: Pack (body, cipher, prefix, trailer) then Unpack.
void BM_PackThenUnpack(benchmark::State& state)
{
    const auto sent = Record(size_t(state.range(0)));
    auto got = std::make_unique<OPackRecord>();
    std::vector<uint8_t> datagram(OPackRecord::SEND_CAPACITY);
    uint32_t trailer = 0;
    for (auto _ : state) {
        uint16_t len = 0;
        OPackRecord::Pack(Cipher(), *sent, datagram.data(), len, datagram.size());
        OPackRecord::Unpack(Cipher(), *got, datagram.data(), len, trailer);
        benchmark::DoNotOptimize(got->wSequence);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("packs");
}
// 14 data bytes: the keep-alive (64 enciphered bytes); 967: the largest (1016).
BENCHMARK(BM_PackThenUnpack)->Arg(14)->Arg(967);

// OpenSSL's Blowfish over the same enciphered bytes, both ways.
void BM_OpenSslBlowfish(benchmark::State& state)
{
    const size_t iLen = OBlowfish::GetEncryptedLength(size_t(state.range(0)) + OPackRecord::BODY_OVERHEAD);
    BF_KEY key;
    BF_set_key(&key, 8, reinterpret_cast<const unsigned char*>(kAccountDefaultWireKey));
    std::vector<uint8_t> buf(iLen, 0x42);
    for (auto _ : state) {
        for (size_t off = 0; off < iLen; off += 8) BF_ecb_encrypt(&buf[off], &buf[off], &key, BF_ENCRYPT);
        for (size_t off = 0; off < iLen; off += 8) BF_ecb_encrypt(&buf[off], &buf[off], &key, BF_DECRYPT);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("same bytes");
}
BENCHMARK(BM_OpenSslBlowfish)->Arg(14)->Arg(967);

// The cipher alone over a pack's bytes, to tell it from the record work.
void BM_CipherOnly(benchmark::State& state)
{
    const size_t iPlain = size_t(state.range(0)) + OPackRecord::BODY_OVERHEAD;
    std::vector<uint8_t> plain(iPlain, 0x42), enc(iPlain + 9), dec(iPlain + 9);
    for (auto _ : state) {
        uint16_t len = 0, back = 0;
        Cipher().Encrypt(plain.data(), uint16_t(iPlain), enc.data(), enc.size(), len);
        Cipher().Decrypt(enc.data(), len, dec.data(), dec.size(), back);
        benchmark::DoNotOptimize(dec.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CipherOnly)->Arg(14)->Arg(967);

void BM_KeySchedule(benchmark::State& state)
{
    for (auto _ : state) {
        OBlowfish cipher(kAccountDefaultWireKey);
        benchmark::DoNotOptimize(&cipher);
    }
}
BENCHMARK(BM_KeySchedule);

void BM_OpenSslKeySchedule(benchmark::State& state)
{
    for (auto _ : state) {
        BF_KEY key;
        BF_set_key(&key, 8, reinterpret_cast<const unsigned char*>(kAccountDefaultWireKey));
        benchmark::DoNotOptimize(&key);
    }
}
BENCHMARK(BM_OpenSslKeySchedule);

} // namespace

BENCHMARK_MAIN();
