/*
 * Rijndael with keys and blocks of 16, 24 or 32 bytes. SetKey must come first: it expands the key
 * into round keys for both directions and stores the starting chain block. EncipherBlock and
 * DecipherBlock then pick the table-driven rounds for 16-byte blocks and the byte-wise ones for
 * wider blocks. DecipherBuffer runs them over many blocks in ECB, CBC or CFB and moves m_aChain
 * along in the last two, so one object cannot serve two such streams at the same time.
 */
#include "RoomKernel/crypt/CRijndael.h"

#include <cstring>

namespace {

// Doubles in the field of 256 elements; a bit shifted out at the top is folded back with 0x1b, so
// 0x80 becomes 0x1b.
uint8_t XTime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1b : 0)); }

// Adds, by XOR, the doublings of a that the bits of b select: GfMul(0x80, 3) is 0x80 ^ 0x1b =
// 0x9b.
uint8_t GfMul(uint8_t a, uint8_t b)
{
    uint8_t r = 0;
    while (b != 0) {
        if (b & 1) r ^= a;
        a = XTime(a);
        b >>= 1;
    }
    return r;
}

uint32_t RotRight8(uint32_t w) { return (w >> 8) | (w << 24); }

// The first byte lands on top, so row 0 of a column is the high byte of its word in the tables,
// keys and state alike.
uint32_t Pack(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

uint32_t LoadBe(const uint8_t* p) { return Pack(p[0], p[1], p[2], p[3]); }

void StoreBe(uint8_t* p, uint32_t w)
{
    p[0] = uint8_t(w >> 24);
    p[1] = uint8_t(w >> 16);
    p[2] = uint8_t(w >> 8);
    p[3] = uint8_t(w);
}

// The S-boxes and the round tables, derived once from the field arithmetic.
struct Tables {
    uint8_t S[256];
    uint8_t Si[256];
    uint32_t Te[4][256];
    uint32_t Td[4][256];

    Tables()
    {
        // Multiplicative inverses through a generator (3) of the field.
        uint8_t pow[256];
        uint8_t log[256] = {};
        uint8_t x = 1;
        // The powers of 3 run through all 255 nonzero elements once, so every log entry but that
        // of 0 gets set.
        for (int i = 0; i < 255; ++i) {
            pow[i] = x;
            log[x] = uint8_t(i);
            x = uint8_t(x ^ XTime(x));
        }
        for (int i = 0; i < 256; ++i) {
            // The inverse of 3^n is 3^(255 - n). The modulo matters for 1, whose log is 0: it
            // reads pow[0] rather than the unset pow[255]. Zero has no inverse and maps to 0.
            uint8_t inv = i == 0 ? 0 : pow[(255 - log[i]) % 255];
            uint8_t s = inv;
            // XORs in the inverse rotated left by 1 to 4 bits. For i = 1 this gives 0x1f, and with
            // 0x63 the entry is 0x7c.
            for (int k = 1; k <= 4; ++k) s ^= uint8_t((inv << k) | (inv >> (8 - k)));
            s ^= 0x63;
            S[i] = s;
            Si[s] = uint8_t(i);
        }
        for (int i = 0; i < 256; ++i) {
            uint8_t s = S[i];
            // One entry joins the S-box with the MixColumns factors for a byte in row 0. Te[0][0]
            // is 0xc66363a5; rotated right by 8 it becomes 0xa5c66363, the entry for row 1, and so
            // on.
            uint32_t e = Pack(GfMul(s, 2), s, s, GfMul(s, 3));
            uint8_t si = Si[i];
            uint32_t d = Pack(GfMul(si, 14), GfMul(si, 9), GfMul(si, 13), GfMul(si, 11));
            for (int t = 0; t < 4; ++t) {
                Te[t][i] = e;
                Td[t][i] = d;
                e = RotRight8(e);
                d = RotRight8(d);
            }
        }
    }
};

const Tables& T()
{
    // Built on the first call; the language lets one thread build it while others wait.
    static const Tables tables;
    return tables;
}

uint32_t SubWord(uint32_t w)
{
    const uint8_t* S = T().S;
    return Pack(S[w >> 24], S[(w >> 16) & 0xff], S[(w >> 8) & 0xff], S[w & 0xff]);
}

// Applies InvMixColumns to one round-key word, which Decipher16 needs because its Td lookups mix
// the state before the key is added.
uint32_t InvMixWord(uint32_t w)
{
    // Td of the S-box image undoes the S-box: only InvMixColumns remains.
    const Tables& t = T();
    return t.Td[0][t.S[w >> 24]] ^ t.Td[1][t.S[(w >> 16) & 0xff]] ^ t.Td[2][t.S[(w >> 8) & 0xff]]
        ^ t.Td[3][t.S[w & 0xff]];
}

// Row shifts of the Rijndael proposal by block width (4, 6 or 8 columns).
void Shifts(int nb, int out[4])
{
    out[0] = 0;
    out[1] = 1;
    out[2] = nb == 8 ? 3 : 2;
    out[3] = nb == 8 ? 4 : 3;
}

bool ValidLength(int32_t n) { return n == 16 || n == 24 || n == 32; }

} // namespace

// Builds the shared tables now rather than during the first block.
CRijndael::CRijndael() { T(); }

CRijndael::~CRijndael() = default;

void CRijndael::SetKey(const uint8_t* apKey, const uint8_t* apChain, int32_t aiKeyLength, int32_t aiBlockLength)
{
    // A refused call changes nothing, so an earlier key stays in use.
    if (apKey == nullptr || !ValidLength(aiKeyLength) || !ValidLength(aiBlockLength)) return;
    m_bKeyReady = false;
    m_iKeyLength = aiKeyLength;
    m_iBlockLength = aiBlockLength;
    const int nk = aiKeyLength / 4;
    const int nb = aiBlockLength / 4;
    // The wider of key and block decides: 16 and 16 bytes give 10 rounds, a 32-byte key or block
    // gives 14.
    m_iRounds = (nk > nb ? nk : nb) + 6;

    // One block of key words per round plus one for the start: 44 words for 16-byte blocks and 10
    // rounds, at most 120.
    const int total = nb * (m_iRounds + 1);
    uint32_t w[(MAX_ROUNDS + 1) * MAX_BLOCK_WORDS];
    for (int i = 0; i < nk; ++i) w[i] = LoadBe(apKey + 4 * i);
    uint8_t rcon = 1;
    for (int i = nk; i < total; ++i) {
        uint32_t temp = w[i - 1];
        if (i % nk == 0) {
            temp = SubWord((temp << 8) | (temp >> 24)) ^ (uint32_t(rcon) << 24);
            // Doubling in the field keeps the constant going past 0x80. A 16-byte key with 32-byte
            // blocks needs 29 of them.
            rcon = XTime(rcon);
        } else if (nk > 6 && i % nk == 4) {
            temp = SubWord(temp);
        }
        w[i] = w[i - nk] ^ temp;
    }
    for (int r = 0; r <= m_iRounds; ++r)
        for (int c = 0; c < nb; ++c) m_aiEncKey[r][c] = w[r * nb + c];

    // Deciphering runs the round keys backwards. The first and last are copied unchanged because
    // no column mixing lies between them and the outer ends of the cipher.
    for (int c = 0; c < nb; ++c) {
        m_aiDecKey[0][c] = m_aiEncKey[m_iRounds][c];
        m_aiDecKey[m_iRounds][c] = m_aiEncKey[0][c];
    }
    for (int r = 1; r < m_iRounds; ++r)
        for (int c = 0; c < nb; ++c) m_aiDecKey[r][c] = InvMixWord(m_aiEncKey[m_iRounds - r][c]);

    std::memset(m_aChain0, 0, sizeof m_aChain0);
    // apChain must hold a whole block, not a key's length; null starts the chain at zeros.
    if (apChain != nullptr) std::memcpy(m_aChain0, apChain, size_t(aiBlockLength));
    std::memcpy(m_aChain, m_aChain0, sizeof m_aChain);
    m_bKeyReady = true;
}

// Returns to the chain block given to SetKey, so that a new message can start without expanding
// the key again.
void CRijndael::ResetChain() { std::memcpy(m_aChain, m_aChain0, sizeof m_aChain); }

void CRijndael::EncipherBlock(const uint8_t* apIn, uint8_t* apOut)
{
    if (!m_bKeyReady || apIn == nullptr || apOut == nullptr) return;
    if (m_iBlockLength == 16)
        Encipher16(apIn, apOut);
    else
        EncipherGeneric(apIn, apOut);
}

void CRijndael::DecipherBlock(const uint8_t* apIn, uint8_t* apOut)
{
    if (!m_bKeyReady || apIn == nullptr || apOut == nullptr) return;
    if (m_iBlockLength == 16)
        Decipher16(apIn, apOut);
    else
        DecipherGeneric(apIn, apOut);
}

void CRijndael::DecipherBuffer(const uint8_t* apIn, uint8_t* apOut, size_t aiLength, int32_t aiMode)
{
    if (!m_bKeyReady || apIn == nullptr || apOut == nullptr || aiLength == 0) return;
    const size_t bl = size_t(m_iBlockLength);
    // A partial block refuses the whole buffer before anything is written.
    if (aiLength % bl != 0) return;
    uint8_t block[MAX_BLOCK_SIZE];
    // The chain outlives the call in CBC and CFB, so a message may be given in several pieces cut
    // at block boundaries. ECB neither reads nor changes it.
    for (size_t off = 0; off < aiLength; off += bl) {
        const uint8_t* in = apIn + off;
        uint8_t* out = apOut + off;
        switch (aiMode) {
        case ECB:
            DecipherBlock(in, out);
            break;
        case CBC:
            DecipherBlock(in, block);
            for (size_t i = 0; i < bl; ++i) block[i] ^= m_aChain[i];
            std::memcpy(m_aChain, in, bl);  // before out: in and out may be one buffer
            std::memcpy(out, block, bl);
            break;
        case CFB:
            // CFB deciphers with the forward cipher: the enciphered chain block is the mask, and
            // the received block becomes the next chain.
            EncipherBlock(m_aChain, block);
            for (size_t i = 0; i < bl; ++i) block[i] ^= in[i];
            std::memcpy(m_aChain, in, bl);
            std::memcpy(out, block, bl);
            break;
        default:
            return;
        }
    }
}

void CRijndael::Encipher16(const uint8_t* apIn, uint8_t* apOut) const
{
    const Tables& t = T();
    const uint32_t(*rk)[MAX_BLOCK_WORDS] = m_aiEncKey;
    uint32_t s0 = LoadBe(apIn) ^ rk[0][0];
    uint32_t s1 = LoadBe(apIn + 4) ^ rk[0][1];
    uint32_t s2 = LoadBe(apIn + 8) ^ rk[0][2];
    uint32_t s3 = LoadBe(apIn + 12) ^ rk[0][3];
    for (int r = 1; r < m_iRounds; ++r) {
        // Each lookup does the substitution and mixing for one byte, and the choice of columns is
        // the row shift: new column 0 takes row 0 from s0, row 1 from s1, row 2 from s2 and row 3
        // from s3.
        uint32_t t0 = t.Te[0][s0 >> 24] ^ t.Te[1][(s1 >> 16) & 0xff] ^ t.Te[2][(s2 >> 8) & 0xff] ^ t.Te[3][s3 & 0xff]
            ^ rk[r][0];
        uint32_t t1 = t.Te[0][s1 >> 24] ^ t.Te[1][(s2 >> 16) & 0xff] ^ t.Te[2][(s3 >> 8) & 0xff] ^ t.Te[3][s0 & 0xff]
            ^ rk[r][1];
        uint32_t t2 = t.Te[0][s2 >> 24] ^ t.Te[1][(s3 >> 16) & 0xff] ^ t.Te[2][(s0 >> 8) & 0xff] ^ t.Te[3][s1 & 0xff]
            ^ rk[r][2];
        uint32_t t3 = t.Te[0][s3 >> 24] ^ t.Te[1][(s0 >> 16) & 0xff] ^ t.Te[2][(s1 >> 8) & 0xff] ^ t.Te[3][s2 & 0xff]
            ^ rk[r][3];
        // Assigned only after all four are computed, since each new column reads all four old
        // ones.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint8_t* S = t.S;
    const uint32_t* last = rk[m_iRounds];
    // The last round has no column mixing, so it uses the plain S-box instead of Te.
    StoreBe(apOut, Pack(S[s0 >> 24], S[(s1 >> 16) & 0xff], S[(s2 >> 8) & 0xff], S[s3 & 0xff]) ^ last[0]);
    StoreBe(apOut + 4, Pack(S[s1 >> 24], S[(s2 >> 16) & 0xff], S[(s3 >> 8) & 0xff], S[s0 & 0xff]) ^ last[1]);
    StoreBe(apOut + 8, Pack(S[s2 >> 24], S[(s3 >> 16) & 0xff], S[(s0 >> 8) & 0xff], S[s1 & 0xff]) ^ last[2]);
    StoreBe(apOut + 12, Pack(S[s3 >> 24], S[(s0 >> 16) & 0xff], S[(s1 >> 8) & 0xff], S[s2 & 0xff]) ^ last[3]);
}

void CRijndael::Decipher16(const uint8_t* apIn, uint8_t* apOut) const
{
    const Tables& t = T();
    const uint32_t(*rk)[MAX_BLOCK_WORDS] = m_aiDecKey;
    uint32_t s0 = LoadBe(apIn) ^ rk[0][0];
    uint32_t s1 = LoadBe(apIn + 4) ^ rk[0][1];
    uint32_t s2 = LoadBe(apIn + 8) ^ rk[0][2];
    uint32_t s3 = LoadBe(apIn + 12) ^ rk[0][3];
    for (int r = 1; r < m_iRounds; ++r) {
        // The rows shift the other way here: new column 0 takes rows 1, 2 and 3 from s3, s2 and
        // s1. The keys come from m_aiDecKey, already in reverse order.
        uint32_t t0 = t.Td[0][s0 >> 24] ^ t.Td[1][(s3 >> 16) & 0xff] ^ t.Td[2][(s2 >> 8) & 0xff] ^ t.Td[3][s1 & 0xff]
            ^ rk[r][0];
        uint32_t t1 = t.Td[0][s1 >> 24] ^ t.Td[1][(s0 >> 16) & 0xff] ^ t.Td[2][(s3 >> 8) & 0xff] ^ t.Td[3][s2 & 0xff]
            ^ rk[r][1];
        uint32_t t2 = t.Td[0][s2 >> 24] ^ t.Td[1][(s1 >> 16) & 0xff] ^ t.Td[2][(s0 >> 8) & 0xff] ^ t.Td[3][s3 & 0xff]
            ^ rk[r][2];
        uint32_t t3 = t.Td[0][s3 >> 24] ^ t.Td[1][(s2 >> 16) & 0xff] ^ t.Td[2][(s1 >> 8) & 0xff] ^ t.Td[3][s0 & 0xff]
            ^ rk[r][3];
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    const uint8_t* Si = t.Si;
    const uint32_t* last = rk[m_iRounds];
    StoreBe(apOut, Pack(Si[s0 >> 24], Si[(s3 >> 16) & 0xff], Si[(s2 >> 8) & 0xff], Si[s1 & 0xff]) ^ last[0]);
    StoreBe(apOut + 4, Pack(Si[s1 >> 24], Si[(s0 >> 16) & 0xff], Si[(s3 >> 8) & 0xff], Si[s2 & 0xff]) ^ last[1]);
    StoreBe(apOut + 8, Pack(Si[s2 >> 24], Si[(s1 >> 16) & 0xff], Si[(s0 >> 8) & 0xff], Si[s3 & 0xff]) ^ last[2]);
    StoreBe(apOut + 12, Pack(Si[s3 >> 24], Si[(s2 >> 16) & 0xff], Si[(s1 >> 8) & 0xff], Si[s0 & 0xff]) ^ last[3]);
}

// Byte-wise rounds for any block width: state[c][r] is row r of column c.
void CRijndael::EncipherGeneric(const uint8_t* apIn, uint8_t* apOut) const
{
    const Tables& t = T();
    const int nb = m_iBlockLength / 4;
    int shift[4];
    Shifts(nb, shift);
    uint8_t s[MAX_BLOCK_WORDS][4];
    uint8_t tmp[MAX_BLOCK_WORDS][4];
    auto addKey = [&](int round) {
        for (int c = 0; c < nb; ++c) {
            uint8_t k[4];
            StoreBe(k, m_aiEncKey[round][c]);
            for (int r = 0; r < 4; ++r) s[c][r] ^= k[r];
        }
    };
    auto subShift = [&] {
        // Goes through tmp because the shifted bytes come from columns still to be read. With 8
        // columns, row 2 of column 6 comes from column (6 + 3) % 8 = 1.
        for (int c = 0; c < nb; ++c)
            for (int r = 0; r < 4; ++r) tmp[c][r] = t.S[s[(c + shift[r]) % nb][r]];
        std::memcpy(s, tmp, size_t(nb) * 4);
    };
    std::memcpy(s, apIn, size_t(m_iBlockLength));
    addKey(0);
    for (int round = 1; round < m_iRounds; ++round) {
        subShift();
        for (int c = 0; c < nb; ++c) {
            uint8_t a0 = s[c][0], a1 = s[c][1], a2 = s[c][2], a3 = s[c][3];
            s[c][0] = uint8_t(GfMul(a0, 2) ^ GfMul(a1, 3) ^ a2 ^ a3);
            s[c][1] = uint8_t(a0 ^ GfMul(a1, 2) ^ GfMul(a2, 3) ^ a3);
            s[c][2] = uint8_t(a0 ^ a1 ^ GfMul(a2, 2) ^ GfMul(a3, 3));
            s[c][3] = uint8_t(GfMul(a0, 3) ^ a1 ^ a2 ^ GfMul(a3, 2));
        }
        addKey(round);
    }
    // As in Encipher16, the last round leaves out the mixing.
    subShift();
    addKey(m_iRounds);
    std::memcpy(apOut, s, size_t(m_iBlockLength));
}

void CRijndael::DecipherGeneric(const uint8_t* apIn, uint8_t* apOut) const
{
    const Tables& t = T();
    const int nb = m_iBlockLength / 4;
    int shift[4];
    Shifts(nb, shift);
    uint8_t s[MAX_BLOCK_WORDS][4];
    uint8_t tmp[MAX_BLOCK_WORDS][4];
    auto addKey = [&](int round) {
        for (int c = 0; c < nb; ++c) {
            uint8_t k[4];
            // Takes the enciphering keys, not m_aiDecKey: the steps below undo EncipherGeneric in
            // exact reverse, removing the key before the unmixing, so the keys need no InvMixWord.
            StoreBe(k, m_aiEncKey[round][c]);
            for (int r = 0; r < 4; ++r) s[c][r] ^= k[r];
        }
    };
    auto invShiftSub = [&] {
        // Writes to the column that subShift read from: with 8 columns, row 2 of column 6 goes
        // back to column 1.
        for (int c = 0; c < nb; ++c)
            for (int r = 0; r < 4; ++r) tmp[(c + shift[r]) % nb][r] = t.Si[s[c][r]];
        std::memcpy(s, tmp, size_t(nb) * 4);
    };
    std::memcpy(s, apIn, size_t(m_iBlockLength));
    addKey(m_iRounds);
    invShiftSub();
    for (int round = m_iRounds - 1; round >= 1; --round) {
        addKey(round);
        for (int c = 0; c < nb; ++c) {
            uint8_t a0 = s[c][0], a1 = s[c][1], a2 = s[c][2], a3 = s[c][3];
            // The factors 14, 11, 13 and 9 invert the 2, 3, 1 and 1 of enciphering.
            s[c][0] = uint8_t(GfMul(a0, 14) ^ GfMul(a1, 11) ^ GfMul(a2, 13) ^ GfMul(a3, 9));
            s[c][1] = uint8_t(GfMul(a0, 9) ^ GfMul(a1, 14) ^ GfMul(a2, 11) ^ GfMul(a3, 13));
            s[c][2] = uint8_t(GfMul(a0, 13) ^ GfMul(a1, 9) ^ GfMul(a2, 14) ^ GfMul(a3, 11));
            s[c][3] = uint8_t(GfMul(a0, 11) ^ GfMul(a1, 13) ^ GfMul(a2, 9) ^ GfMul(a3, 14));
        }
        invShiftSub();
    }
    addKey(0);
    std::memcpy(apOut, s, size_t(m_iBlockLength));
}
