#pragma once

#include "framework/String.h"

// Codes of DetectTextEncoding.
enum
{
    kTextUnreadable = -1,
    kTextAnsi = 1,
    kTextUtf16Le = 2,   // FF FE mark
    kTextUtf16Be = 3,   // FE FF mark
    kTextUtf8Bom = 4,   // EF BB BF mark
    kTextUtf8 = 5,      // no mark, but the sample is valid UTF-8 with a non-ASCII byte
};

// Strict UTF-8 to UTF-16: overlong forms and values past U+10FFFF fail.
// Returns the units written (stopping early when the output is full), or -1.
int Utf8ToUtf16(const unsigned char* bytes, int count, wchar_t* out, int capacity);

// UTF-8 bytes as text; input that is not UTF-8 is taken in the ANSI code page.
CString CStringFromUtf8(const CStringA& bytes);

// Judges a text file by its first 500 bytes; -1 when it cannot be opened.
int DetectTextEncoding(const wchar_t* path);

// Lenient check of the historical UTF-8 pattern (up to six-byte sequences).
// Pure ASCII does not count: at least one byte must be 0x80 or above.
bool IsValidUtf8(const unsigned char* bytes, int count);
