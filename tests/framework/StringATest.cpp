#include "framework/String.h"

#include "StringPrinters.h"

#include <gtest/gtest.h>

#include <string.h>

TEST(StringABytes, KeepsZeroBytesThroughCopyAppendAndExtract) {
    const char raw[] = {'a', '\0', 'b', '\0'};
    CStringA s(raw, 4);
    EXPECT_EQ(s.GetLength(), 4);
    CStringA t = s;
    t += CStringA("c\0d", 3);
    EXPECT_EQ(t.GetLength(), 7);
    EXPECT_EQ(memcmp(t.GetString(), "a\0b\0c\0d", 7), 0);
    EXPECT_EQ(t.Mid(2, 3), CStringA("b\0c", 3));
    EXPECT_EQ(t.Right(1), CStringA("d"));
    EXPECT_EQ(t.Find('c'), 4);
    EXPECT_EQ(t.Find('\0', 2), 3);
}

TEST(StringABytes, EqualityComparesAllBytesButPointersStopAtZero) {
    const CStringA a("x\0y", 3);
    const CStringA b("x\0z", 3);
    EXPECT_NE(a, b);
    EXPECT_TRUE(a < b);
    EXPECT_EQ(a, CStringA("x\0y", 3));
    // Against a pointer only the pointer's zero-terminated text counts.
    EXPECT_TRUE(a != "x");
    EXPECT_EQ(CStringA("x").Compare(a), 0);
}

TEST(StringABytes, BufferTakesBinaryDataWithAnExplicitLength) {
    CStringA s;
    char* p = s.GetBuffer(5);
    memcpy(p, "\x01\x00\x02\x00\x03", 5);
    s.ReleaseBuffer(5);
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.ReverseFind('\0'), 3);

    p = s.GetBuffer(16);
    strcpy(p, "text");
    s.ReleaseBuffer();
    EXPECT_EQ(s, CStringA("text"));
}

TEST(StringAConversion, WideAndNarrowConvertThroughTheAnsiCodePage) {
    const CString wide(L"Plain ASCII 123");
    const CStringA narrow = wide;
    EXPECT_EQ(narrow, CStringA("Plain ASCII 123"));
    const CString back = narrow;
    EXPECT_EQ(back, wide);
    CStringA assigned;
    assigned = L"wide literal";
    EXPECT_EQ(assigned, CStringA("wide literal"));
    CString fromBytes;
    fromBytes = CStringA("a\0b", 3);
    EXPECT_EQ(fromBytes.GetLength(), 3);
    EXPECT_EQ(fromBytes.GetAt(2), L'b');
}
