// Packing plus enciphering and unpacking plus deciphering of the largest
// room-server frames, beside OpenSSL's Blowfish over the same bytes, so the
// ratio of the bytes/s columns shows the cost of our cipher and framing.
#include <benchmark/benchmark.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/blowfish.h>

#include <cstdint>
#include <vector>

#include "RoomKernel/base/pack/NetPack/CBlowfish.h"
#include "RoomKernel/base/pack/NetPack/CNetPackCRS.h"

namespace {

// Measures throughput on one 2560-byte body: CNetPackCRS packing and unpacking whole frames,
// OpenSSL's Blowfish in both directions, and CBlowfish encrypting without the framing. Each
// benchmark builds its own record and buffers before its loop, so they share no state and can run
// in any order or alone. All of them count 2560 bytes per iteration, which makes their bytes/s
// directly comparable.
constexpr int32_t kRecordLen = 2558;                    // body N = 2560, the largest
constexpr int32_t kFrameLen = 2560 + CNetPackCRS::FRAME_OVERHEAD;

std::vector<uint8_t> MakeRecord()
{
    std::vector<uint8_t> record(kRecordLen);
    // The cast keeps the low byte: 7, 138, then 269 − 256 = 13. As 131 is odd, all 256 values
    // occur before the pattern repeats.
    for (size_t i = 0; i < record.size(); ++i) record[i] = uint8_t(i * 131 + 7);
    return record;
}

void BM_CrsPackEncipher(benchmark::State& state)
{
    CNetPackCRS pack;
    const auto record = MakeRecord();
    std::vector<uint8_t> frame(kFrameLen);
    for (auto _ : state) {
        // Set afresh so that every call starts from the full frame size, whatever the previous one
        // left in the variable.
        int32_t len = kFrameLen;
        benchmark::DoNotOptimize(pack.Pack(record.data(), kRecordLen, frame.data(), len));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2560);
}
BENCHMARK(BM_CrsPackEncipher);

void BM_CrsUnpackDecipher(benchmark::State& state)
{
    CNetPackCRS pack;
    const auto record = MakeRecord();
    std::vector<uint8_t> frame(kFrameLen);
    int32_t len = kFrameLen;
    // Packed once outside the loop, so the timing covers Unpack alone, on the same frame each
    // time.
    pack.Pack(record.data(), kRecordLen, frame.data(), len);
    std::vector<uint8_t> body(2560);
    for (auto _ : state) {
        int32_t bodyLen = 2560;
        int32_t frameLen = 0;
        benchmark::DoNotOptimize(pack.Unpack(frame.data(), kFrameLen, body.data(), bodyLen, frameLen));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2560);
}
BENCHMARK(BM_CrsUnpackDecipher);

void BM_OpenSslBlowfishEncipher(benchmark::State& state)
{
    BF_KEY key;
    const uint8_t rawKey[8] = { 'a', 'q', ',', 0, 'v', 't', 'K', 0 };  // the room key, folded
    // The key schedule costs 521 block encryptions, more than the 320 blocks of the body, so it
    // stays outside the timed loop.
    BF_set_key(&key, 8, rawKey);
    auto bytes = MakeRecord();
    // BF_ecb_encrypt handles exactly 8 bytes per call; two zero bytes bring 2558 up to 320 whole
    // blocks, so the last call stays inside the buffer.
    bytes.resize(2560, 0);
    std::vector<uint8_t> out(2560);
    for (auto _ : state) {
        for (size_t off = 0; off < bytes.size(); off += 8) BF_ecb_encrypt(&bytes[off], &out[off], &key, BF_ENCRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2560);
}
BENCHMARK(BM_OpenSslBlowfishEncipher);

void BM_OpenSslBlowfishDecipher(benchmark::State& state)
{
    BF_KEY key;
    const uint8_t rawKey[8] = { 'a', 'q', ',', 0, 'v', 't', 'K', 0 };
    BF_set_key(&key, 8, rawKey);
    // The input is the plain record, not ciphertext. Blowfish runs the same sixteen rounds
    // whatever the data, so the timing still holds.
    auto bytes = MakeRecord();
    bytes.resize(2560, 0);
    std::vector<uint8_t> out(2560);
    for (auto _ : state) {
        for (size_t off = 0; off < bytes.size(); off += 8) BF_ecb_encrypt(&bytes[off], &out[off], &key, BF_DECRYPT);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 2560);
}
BENCHMARK(BM_OpenSslBlowfishDecipher);

void BM_CBlowfishEncrypt(benchmark::State& state)
{
    const CBlowfish bf;
    const auto record = MakeRecord();
    std::vector<uint8_t> out(2560);
    for (auto _ : state) {
        uint16_t len = 0;
        benchmark::DoNotOptimize(bf.Encrypt(record.data(), record.size(), out.data(), out.size(), len));
        benchmark::ClobberMemory();
    }
    // Counts the 2560 bytes of the output buffer, not the 2558 passed in, to match the other
    // benchmarks.
    state.SetBytesProcessed(int64_t(state.iterations()) * 2560);
}
BENCHMARK(BM_CBlowfishEncrypt);

} // namespace

BENCHMARK_MAIN();
