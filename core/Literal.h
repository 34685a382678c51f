#pragma once

#include <stddef.h>
#include <stdint.h>

#include "core/LiteralDecoder.h"

// Fixed texts of the program. Write a text readable where it is used:
//
//     LW(L"Ready")   -> const wchar_t*   (UTF-16LE)
//     LA("GetProc")  -> const char*      (UTF-8: source files are UTF-8)
//
// Only a scrambled form is compiled into the binary; the first use deciphers
// it (DecodeLiteralW / DecodeLiteralA) and every later use returns the same
// cached pointer. Never free or write the result.
//
// Where a constant expression is needed (a namespace-scope table), keep the
// stored form in a constexpr variable and decode it at the point of use:
//
//     inline constexpr auto kRunKey = LITERAL_ENCODE(L"Software\\...");
//     ... DecodeLiteralW(kRunKey.data) ...
//
// Encoding runs in the compiler: one literal of a few hundred characters costs
// a few milliseconds; a single text of tens of thousands of characters would
// exceed the compiler's constexpr step limit.

#define LITERAL_ENCODE(text) \
    (::literal_detail::Encode(text, ::literal_detail::Seed(__FILE__, __LINE__, text)))

// The lambda's static constexpr variable is what forces compile-time encoding
// in C++17; the result type makes LW("narrow") or LA(L"wide") a compile error.
#define LW(text)                                                        \
    ([]() -> const wchar_t* {                                           \
        static constexpr auto kStored = LITERAL_ENCODE(text);           \
        return ::literal_detail::Decode(kStored);                       \
    }())

#define LA(text)                                                        \
    ([]() -> const char* {                                              \
        static constexpr auto kStored = LITERAL_ENCODE(text);           \
        return ::literal_detail::Decode(kStored);                       \
    }())

namespace literal_detail
{

// Never defined: if the compiler ever encodes a text at run time (and so puts
// the plain text into the binary), the link fails naming this function.
void TextWasEncodedAtRunTime();

// The stored form: printable characters, two per byte, zero-terminated.
template <typename CharT, size_t N>
struct StoredLiteral
{
    char data[N];
};

inline const wchar_t* Decode(const char* stored, wchar_t*) { return DecodeLiteralW(stored); }
inline const char* Decode(const char* stored, char*) { return DecodeLiteralA(stored); }

template <typename CharT, size_t N>
inline const CharT* Decode(const StoredLiteral<CharT, N>& lit)
{
    return Decode(lit.data, static_cast<CharT*>(nullptr));
}

// ---- AES-256 forward cipher, table driven (FIPS 197) ----

constexpr uint8_t XTime(uint8_t b)
{
    return static_cast<uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0));
}

struct SBoxTable
{
    uint8_t v[256] = {};
};

constexpr SBoxTable MakeSBox()
{
    // Multiplicative inverses from powers of the generator 3, then the affine map.
    uint8_t expo[255] = {};
    uint8_t logs[256] = {};
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
        expo[i] = x;
        logs[x] = static_cast<uint8_t>(i);
        x = static_cast<uint8_t>(x ^ XTime(x));
    }
    SBoxTable t;
    for (int a = 0; a < 256; ++a) {
        unsigned b = a ? expo[(255 - logs[a]) % 255] : 0;
        unsigned s = b;
        for (int r = 1; r <= 4; ++r)
            s ^= ((b << r) | (b >> (8 - r))) & 0xFF;
        t.v[a] = static_cast<uint8_t>(s ^ 0x63);
    }
    return t;
}

inline constexpr SBoxTable kSBox = MakeSBox();

// te[k][x]: SubBytes and MixColumns of byte x standing in row k, one column word.
struct RoundTables
{
    uint32_t te[4][256] = {};
};

constexpr RoundTables MakeRoundTables()
{
    RoundTables t;
    for (int x = 0; x < 256; ++x) {
        uint32_t s = kSBox.v[x];
        uint32_t s2 = XTime(kSBox.v[x]);
        uint32_t s3 = s2 ^ s;
        uint32_t w = (s2 << 24) | (s << 16) | (s << 8) | s3;
        for (int k = 0; k < 4; ++k) {
            t.te[k][x] = w;
            w = (w >> 8) | (w << 24);
        }
    }
    return t;
}

inline constexpr RoundTables kRoundTables = MakeRoundTables();

// Key expansion for a 256-bit key: 60 words, the first byte of each word in its top bits.
constexpr void ExpandKey256(const uint8_t key[32], uint32_t w[60])
{
    for (int i = 0; i < 8; ++i)
        w[i] = (uint32_t(key[4 * i]) << 24) | (uint32_t(key[4 * i + 1]) << 16) |
               (uint32_t(key[4 * i + 2]) << 8) | uint32_t(key[4 * i + 3]);
    uint32_t rcon = 1;
    for (int i = 8; i < 60; ++i) {
        uint32_t t = w[i - 1];
        if (i % 8 == 0) {
            t = (t << 8) | (t >> 24);
        }
        if (i % 8 == 0 || i % 8 == 4) {
            t = (uint32_t(kSBox.v[t >> 24]) << 24) | (uint32_t(kSBox.v[(t >> 16) & 0xFF]) << 16) |
                (uint32_t(kSBox.v[(t >> 8) & 0xFF]) << 8) | uint32_t(kSBox.v[t & 0xFF]);
        }
        if (i % 8 == 0) {
            t ^= rcon << 24;
            rcon = XTime(static_cast<uint8_t>(rcon));
        }
        w[i] = w[i - 8] ^ t;
    }
}

constexpr void EncryptBlock256(const uint32_t w[60], const uint8_t in[16], uint8_t out[16])
{
    uint32_t s[4] = {};
    for (int c = 0; c < 4; ++c)
        s[c] = ((uint32_t(in[4 * c]) << 24) | (uint32_t(in[4 * c + 1]) << 16) |
                (uint32_t(in[4 * c + 2]) << 8) | uint32_t(in[4 * c + 3])) ^ w[c];
    const auto& te = kRoundTables.te;
    for (int round = 1; round < 14; ++round) {
        uint32_t t[4] = {};
        for (int c = 0; c < 4; ++c)
            t[c] = te[0][s[c] >> 24] ^ te[1][(s[(c + 1) & 3] >> 16) & 0xFF] ^
                   te[2][(s[(c + 2) & 3] >> 8) & 0xFF] ^ te[3][s[(c + 3) & 3] & 0xFF] ^
                   w[4 * round + c];
        for (int c = 0; c < 4; ++c)
            s[c] = t[c];
    }
    for (int c = 0; c < 4; ++c) {
        uint32_t v = (uint32_t(kSBox.v[s[c] >> 24]) << 24) |
                     (uint32_t(kSBox.v[(s[(c + 1) & 3] >> 16) & 0xFF]) << 16) |
                     (uint32_t(kSBox.v[(s[(c + 2) & 3] >> 8) & 0xFF]) << 8) |
                     uint32_t(kSBox.v[s[(c + 3) & 3] & 0xFF]);
        v ^= w[56 + c];
        out[4 * c] = static_cast<uint8_t>(v >> 24);
        out[4 * c + 1] = static_cast<uint8_t>(v >> 16);
        out[4 * c + 2] = static_cast<uint8_t>(v >> 8);
        out[4 * c + 3] = static_cast<uint8_t>(v);
    }
}

// ---- the stored form ----

// FNV-1a over the file's base name, the line and the text. The base name, not
// the path, so a header yields the same bytes in every source file.
template <typename CharT, size_t N>
constexpr uint32_t Seed(const char* file, unsigned line, const CharT (&text)[N])
{
    uint32_t h = 2166136261u;
    const char* base = file;
    for (const char* p = file; *p; ++p)
        if (*p == '/' || *p == '\\')
            base = p + 1;
    for (const char* p = base; *p; ++p)
        h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    for (int i = 0; i < 4; ++i)
        h = (h ^ ((line >> (8 * i)) & 0xFF)) * 16777619u;
    for (size_t i = 0; i < N; ++i) {
        uint32_t u = static_cast<uint32_t>(text[i]);
        for (size_t b = 0; b < sizeof(CharT); ++b)
            h = (h ^ ((u >> (8 * b)) & 0xFF)) * 16777619u;
    }
    return h;
}

template <typename CharT, size_t N>
constexpr size_t kBlockCount = (N * sizeof(CharT) + 15) / 16;

// Four seed bytes and the cipher blocks, two characters per byte, and the zero.
template <typename CharT, size_t N>
constexpr size_t kStoredChars = 2 * (4 + 16 * kBlockCount<CharT, N>) + 1;

// Writes bytes as characters 32..126 that always step forward from the last
// one, wrapping by 94: the decoder reads each nibble as such a step taken to
// 4 bits, so any step nibble + 16k below 94 serves; k varies for a less
// regular look.
struct PairWriter
{
    char* out;
    size_t pos = 0;
    int last = 0;
    uint32_t jitter;

    constexpr int Pick(int room)
    {
        jitter = jitter * 1103515245u + 12345u;
        return static_cast<int>((jitter >> 16) % static_cast<uint32_t>(room + 1));
    }

    constexpr void Step(int nibble)
    {
        int c = last + nibble + 16 * Pick((93 - nibble) / 16);
        if (c > 126)
            c -= 94;
        out[pos++] = static_cast<char>(c);
        last = c;
    }

    // Byte 0 is read without the wrap: high nibble = first - 1, low = second - first.
    constexpr void First(uint8_t b)
    {
        int hi = b >> 4, lo = b & 15;
        int c0 = 1 + hi + 16 * (2 + Pick(2));
        int c1 = c0 + lo + 16 * Pick((126 - c0 - lo) / 16);
        out[pos++] = static_cast<char>(c0);
        out[pos++] = static_cast<char>(c1);
        last = c1;
    }

    constexpr void Next(uint8_t b)
    {
        Step(b >> 4);
        Step(b & 15);
    }
};

template <typename CharT, size_t N>
constexpr StoredLiteral<CharT, kStoredChars<CharT, N>> Encode(const CharT (&text)[N], uint32_t seed)
{
    if (!__builtin_is_constant_evaluated())
        TextWasEncodedAtRunTime();

    constexpr size_t kPlainBytes = 16 * kBlockCount<CharT, N>;
    uint8_t plain[kPlainBytes] = {};
    for (size_t i = 0; i < N; ++i) {
        uint32_t u = static_cast<uint32_t>(text[i]);
        for (size_t b = 0; b < sizeof(CharT); ++b)
            plain[i * sizeof(CharT) + b] = static_cast<uint8_t>(u >> (8 * b));
    }

    // The key is what the run-time generator (srand(seed), 32 x rand()) will
    // draw: msvcrt's linear congruential sequence, low byte of each value.
    uint8_t key[32] = {};
    uint32_t state = seed;
    for (int i = 0; i < 32; ++i) {
        state = state * 214013u + 2531011u;
        key[i] = static_cast<uint8_t>(state >> 16);
    }
    uint32_t w[60] = {};
    ExpandKey256(key, w);

    uint8_t bytes[4 + kPlainBytes] = {};
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(seed >> (8 * i));
    for (size_t off = 0; off < kPlainBytes; off += 16)
        EncryptBlock256(w, plain + off, bytes + 4 + off);

    StoredLiteral<CharT, kStoredChars<CharT, N>> lit{};
    PairWriter writer{lit.data, 0, 0, seed ^ 0x5BD1E995u};
    writer.First(bytes[0]);
    for (size_t i = 1; i < sizeof(bytes); ++i)
        writer.Next(bytes[i]);
    lit.data[kStoredChars<CharT, N> - 1] = 0;
    return lit;
}

} // namespace literal_detail
