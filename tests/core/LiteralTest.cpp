#include "core/Literal.h"

#include <gtest/gtest.h>

#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough to take many blocks and many pair-wraps.
#define LONG_TEXT                                                                  \
    "A fixed text of a few hundred characters, so that the stored form spans many " \
    "cipher blocks and every one of them has to come back in order: 0123456789 "    \
    "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ ~!@#$%^&*()_+-={}[]|:;" \
    "'<>,.?/ and once more the quick brown fox jumps over the lazy dog, then the "  \
    "lazy dog jumps over the quick brown fox, and that is the end of this text."

struct WideCase
{
    const char* name;
    const wchar_t* decoded;
    std::wstring expected;
};

struct NarrowCase
{
    const char* name;
    const char* decoded;
    std::string expected;
};

// sizeof keeps the terminating zero out of the expected text but catches a
// decoder that stops early or runs on.
#define WIDE_CASE(name, text) {name, LW(text), std::wstring(text, sizeof(text) / sizeof(wchar_t) - 1)}
#define NARROW_CASE(name, text) {name, LA(text), std::string(text, sizeof(text) - 1)}

TEST(LiteralRoundTrip, WideTextsComeBackExactly)
{
    const WideCase cases[] = {
        WIDE_CASE("empty", L""),
        WIDE_CASE("chinese", L"中文文本：安装已完成。"),
        WIDE_CASE("16 bytes with the zero", L"1234567"),
        WIDE_CASE("16 bytes before the zero", L"12345678"),
        WIDE_CASE("units at both ends", L"\x0001\x00FF\x0100\xFFFF"),
        WIDE_CASE("long", L"" LONG_TEXT),
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::wstring(c.decoded), c.expected);
    }
}

TEST(LiteralRoundTrip, NarrowTextsComeBackAsUtf8)
{
    const NarrowCase cases[] = {
        NARROW_CASE("empty", ""),
        NARROW_CASE("chinese", "中文文本"),
        NARROW_CASE("16 bytes with the zero", "123456789012345"),
        NARROW_CASE("16 bytes before the zero", "1234567890123456"),
        NARROW_CASE("bytes at both ends", "\x01\x7F\x80\xFF"),
        NARROW_CASE("long", LONG_TEXT),
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(std::string(c.decoded), c.expected);
    }
    EXPECT_EQ(std::string(LA("中")), "\xE4\xB8\xAD");
}

template <typename Stored>
void ExpectStoredShape(const Stored& stored, size_t plainBytes)
{
    const size_t blocks = (plainBytes + 15) / 16;
    ASSERT_EQ(strlen(stored.data), 2 * (4 + 16 * blocks));
    for (const char* p = stored.data; *p; ++p)
        EXPECT_TRUE(*p >= 32 && *p <= 126) << "character " << int(*p) << " at " << p - stored.data;
}

TEST(LiteralEncoding, StoredFormIsPrintablePairsOfSeedAndWholeBlocks)
{
    constexpr auto kEmpty = LITERAL_ENCODE("");
    constexpr auto kFull = LITERAL_ENCODE("123456789012345");
    constexpr auto kSpill = LITERAL_ENCODE(L"12345678");
    constexpr auto kLong = LITERAL_ENCODE(L"" LONG_TEXT);
    ExpectStoredShape(kEmpty, 1);
    ExpectStoredShape(kFull, 16);
    ExpectStoredShape(kSpill, 18);
    ExpectStoredShape(kLong, sizeof(L"" LONG_TEXT));
}

// Fixed vectors: a change in the encoding (seed bytes, key drawing, cipher,
// character pairs) shows here. The hand-written copies decode on their own,
// so the decoder is held to the stored characters, not to the encoder.
TEST(LiteralEncoding, KnownSeedGivesPinnedStoredForm)
{
    constexpr auto kNarrow = literal_detail::Encode("Pinned text", 0x12345678u);
    constexpr auto kWide = literal_detail::Encode(L"固定文本", 0xCAFEF00Du);
    static const char kNarrowByHand[] = "Hpg?$H+=b`,IC7~O&1E)W]{t,E|)[dDu~ge%Ndx|";
    static const char kWideByHand[] = "A~__0>zV^jCqyX*vRS@V8/[q%u(<E\"K~Ua_@pP)3";

    EXPECT_STREQ(kNarrow.data, kNarrowByHand);
    EXPECT_STREQ(kWide.data, kWideByHand);
    EXPECT_STREQ(DecodeLiteralA(kNarrowByHand), "Pinned text");
    EXPECT_STREQ(DecodeLiteralW(kWideByHand), L"固定文本");
}

// FIPS 197 appendix C.3.
TEST(LiteralEncoding, CipherMatchesAes256KnownAnswer)
{
    uint8_t key[32], in[16], out[16];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 16; ++i)
        in[i] = static_cast<uint8_t>(i * 0x11);
    const uint8_t expected[16] = {0x8e, 0xa2, 0xb7, 0xca, 0x51, 0x67, 0x45, 0xbf,
                                  0xea, 0xfc, 0x49, 0x90, 0x4b, 0x49, 0x60, 0x89};
    uint32_t w[60];
    literal_detail::ExpandKey256(key, w);
    literal_detail::EncryptBlock256(w, in, out);
    EXPECT_EQ(0, memcmp(out, expected, 16));
}

const wchar_t* RepeatedWide() { return LW(L"asked for again"); }
const char* RepeatedNarrow() { return LA("asked for again"); }

TEST(LiteralCache, SameLiteralTwiceGivesSamePointerAndOneEntry)
{
    const size_t wideBefore = LiteralCacheCountW();
    const size_t narrowBefore = LiteralCacheCountA();
    const wchar_t* w1 = RepeatedWide();
    const wchar_t* w2 = RepeatedWide();
    const char* a1 = RepeatedNarrow();
    const char* a2 = RepeatedNarrow();
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(a1, a2);
    EXPECT_STREQ(w1, L"asked for again");
    EXPECT_STREQ(a1, "asked for again");
    EXPECT_EQ(LiteralCacheCountW(), wideBefore + 1);
    EXPECT_EQ(LiteralCacheCountA(), narrowBefore + 1);
}

TEST(LiteralCache, EqualTextsInTwoStoredLiteralsGetTwoEntries)
{
    const size_t before = LiteralCacheCountW();
    const wchar_t* first = LW(L"twin");
    const wchar_t* second = LW(L"twin");
    const wchar_t* sameLine[] = {LW(L"twin"), LW(L"twin")};
    EXPECT_STREQ(first, L"twin");
    EXPECT_STREQ(second, L"twin");
    EXPECT_STREQ(sameLine[0], L"twin");
    EXPECT_STREQ(sameLine[1], L"twin");
    EXPECT_NE(first, second);
    EXPECT_NE(sameLine[0], sameLine[1]);
    EXPECT_EQ(LiteralCacheCountW(), before + 4);
}

inline constexpr auto kBothWays = LITERAL_ENCODE(L"hi");

TEST(LiteralCache, WideAndNarrowCachesAreIndependent)
{
    const size_t wideBefore = LiteralCacheCountW();
    const size_t narrowBefore = LiteralCacheCountA();

    const wchar_t* wide = DecodeLiteralW(kBothWays.data);
    EXPECT_STREQ(wide, L"hi");
    EXPECT_EQ(LiteralCacheCountW(), wideBefore + 1);
    EXPECT_EQ(LiteralCacheCountA(), narrowBefore);

    // The same stored bytes read as 8-bit text: "h" then the zero high byte.
    const char* narrow = DecodeLiteralA(kBothWays.data);
    EXPECT_STREQ(narrow, "h");
    EXPECT_NE(static_cast<const void*>(narrow), static_cast<const void*>(wide));
    EXPECT_EQ(LiteralCacheCountA(), narrowBefore + 1);
    EXPECT_EQ(LiteralCacheCountW(), wideBefore + 1);
    EXPECT_EQ(DecodeLiteralW(kBothWays.data), wide);
}

// Fails the allocation numbered g_failAt (1 = work buffer, 2 = entry).
std::atomic<int> g_allocCalls{0};
std::atomic<int> g_failAt{0};

void* FailingAlloc(size_t bytes)
{
    return ++g_allocCalls == g_failAt ? nullptr : malloc(bytes);
}

TEST(LiteralCache, OutOfMemoryGivesFixedTextAndCachesNothing)
{
    // Each case needs literals not yet cached, or the allocator is never asked.
    struct Case
    {
        const char* name;
        int failAt;
        const wchar_t* (*wide)();
        const char* (*narrow)();
    };
    const Case cases[] = {
        {"work buffer fails", 1, [] { return LW(L"decoded once memory is back"); },
         [] { return LA("decoded once memory is back"); }},
        {"entry fails", 2, [] { return LW(L"decoded once memory is back"); },
         [] { return LA("decoded once memory is back"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t wideBefore = LiteralCacheCountW();
        const size_t narrowBefore = LiteralCacheCountA();

        g_failAt = c.failAt;
        g_allocCalls = 0;
        LiteralAllocFn previous = SetLiteralAllocatorForTesting(&FailingAlloc);
        const wchar_t* wide = c.wide();
        g_allocCalls = 0;
        const char* narrow = c.narrow();
        SetLiteralAllocatorForTesting(previous);

        EXPECT_STREQ(wide, L"Not enought memory");
        EXPECT_STREQ(narrow, "Not enought memory");
        EXPECT_EQ(LiteralCacheCountW(), wideBefore);
        EXPECT_EQ(LiteralCacheCountA(), narrowBefore);

        EXPECT_STREQ(c.wide(), L"decoded once memory is back");
        EXPECT_STREQ(c.narrow(), "decoded once memory is back");
        EXPECT_EQ(LiteralCacheCountW(), wideBefore + 1);
        EXPECT_EQ(LiteralCacheCountA(), narrowBefore + 1);
    }
}

// Many distinct literals for the threads to race on.
struct RaceCase
{
    const wchar_t* (*wide)();
    const char* (*narrow)();
    const char* expected;
};

#define RACE_CASE(n)                                                 \
    {[]() { return LW(L"raced text number " #n); },                  \
     []() { return LA("raced text number " #n); }, "raced text number " #n},
#define RACE_TEN(d) \
    RACE_CASE(d##0) RACE_CASE(d##1) RACE_CASE(d##2) RACE_CASE(d##3) RACE_CASE(d##4) \
    RACE_CASE(d##5) RACE_CASE(d##6) RACE_CASE(d##7) RACE_CASE(d##8) RACE_CASE(d##9)

const RaceCase kRaceCases[] = {
    RACE_TEN(1) RACE_TEN(2) RACE_TEN(3) RACE_TEN(4) RACE_TEN(5)
    RACE_TEN(6) RACE_TEN(7) RACE_TEN(8) RACE_TEN(9) RACE_TEN(10)
};

TEST(LiteralCache, ConcurrentDecodersLoseNothingAndDecodeOnce)
{
    const size_t count = sizeof(kRaceCases) / sizeof(kRaceCases[0]);
    const int threadCount = 16;
    const size_t wideBefore = LiteralCacheCountW();
    const size_t narrowBefore = LiteralCacheCountA();

    std::vector<std::vector<const wchar_t*>> wide(threadCount, std::vector<const wchar_t*>(count));
    std::vector<std::vector<const char*>> narrow(threadCount, std::vector<const char*>(count));
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < threadCount)
                std::this_thread::yield();
            // Half the threads walk backwards so new entries are appended from both ends.
            for (size_t k = 0; k < count; ++k) {
                size_t i = (t & 1) ? count - 1 - k : k;
                wide[t][i] = kRaceCases[i].wide();
                narrow[t][i] = kRaceCases[i].narrow();
            }
        });
    }
    for (std::thread& th : threads)
        th.join();

    EXPECT_EQ(LiteralCacheCountW(), wideBefore + count);
    EXPECT_EQ(LiteralCacheCountA(), narrowBefore + count);
    for (size_t i = 0; i < count; ++i) {
        const std::string& expected = kRaceCases[i].expected;
        ASSERT_EQ(std::string(narrow[0][i]), expected);
        ASSERT_EQ(std::wstring(wide[0][i]), std::wstring(expected.begin(), expected.end()));
        for (int t = 1; t < threadCount; ++t) {
            ASSERT_EQ(wide[t][i], wide[0][i]) << expected << " thread " << t;
            ASSERT_EQ(narrow[t][i], narrow[0][i]) << expected << " thread " << t;
        }
    }
}

} // namespace
