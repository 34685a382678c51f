#include "core/Base64.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

TEST(Base64Decode, DecodesOrRejects)
{
    struct
    {
        const char* input;
        int result;
        std::string bytes;
    } const cases[] = {
        { "", 0, "" },
        { "QQ==", 1, "A" },
        { "QUI=", 2, "AB" },
        { "QUJD", 3, "ABC" },
        { "QUJDRA==", 4, "ABCD" },
        { "AAE=", 2, std::string("\x00\x01", 2) },
        { "+/+/", 3, "\xfb\xff\xbf" },
        { "Q", -1, "" },
        { "QUJ", -1, "" },
        { "QUJDR", -1, "" },
        { "QQ=A", -1, "" },     // padding only at the end
        { "Q===", -1, "" },     // at most two padding signs
        { "====", -1, "" },
        { "QU*D", -1, "" },
        { "QU D", -1, "" },
        { "QU-_", -1, "" },     // the URL-safe alphabet is not accepted
    };
    for (const auto& c : cases)
    {
        unsigned char out[16] = {};
        const int result = Base64Decode(out, c.input, static_cast<int>(strlen(c.input)));
        EXPECT_EQ(c.result, result) << '"' << c.input << '"';
        if (result > 0)
        {
            EXPECT_EQ(c.bytes, std::string(reinterpret_cast<char*>(out), result)) << '"' << c.input << '"';
        }
    }
}

TEST(Base64Decode, InPlaceKeepsBinaryBytesAndEmptiesOnError)
{
    CStringA text = "AAFIaQ==";
    Base64DecodeInPlace(text);
    EXPECT_EQ(std::string("\x00\x01Hi", 4), std::string(text.GetString(), text.GetLength()));

    CStringA bad = "QUJDR";
    Base64DecodeInPlace(bad);
    EXPECT_TRUE(bad.IsEmpty());

    CStringA empty;
    Base64DecodeInPlace(empty);
    EXPECT_TRUE(empty.IsEmpty());
}
