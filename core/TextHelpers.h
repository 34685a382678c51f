#pragma once

#include <windows.h>

#include "framework/String.h"
#include "framework/StringArray.h"

// Ten random letters and digits and a terminator into buffer (11 characters).
// The generator is seeded from the current second, so two calls within one
// second give the same name.
void RandomName10(wchar_t* buffer);

// Hours, minutes and seconds of a duration; whole days are dropped.
CString FormatDuration(ULONGLONG seconds);

// A byte count in the largest unit (bytes, KB, ... YB) that keeps it below 1,024.
CString FormatByteSizeShort(ULONGLONG bytes);
// The same scale with two decimals in every unit (the download page's sizes and speeds).
CString FormatByteSize(ULONGLONG bytes);

// Tokens of text between any of the separator characters; empty tokens are skipped.
void SplitString(const wchar_t* text, const wchar_t* separators, CStringArray& out);

// Fields of text between single separator characters; empty fields are kept,
// except after a final separator.
void SplitByChar(const wchar_t* text, wchar_t separator, CStringArray& out);

// Every run of spaces becomes one space.
CString CollapseSpaces(const wchar_t* text);

// Matches the PCRE2 pattern once against text; on a match out holds the whole
// match and every capture group up to the highest one set (empty for groups
// that did not take part). FALSE, with out empty, when the pattern does not
// compile or does not match.
BOOL RegexCaptureAll(const wchar_t* pattern, const wchar_t* text, CStringArray& out);
