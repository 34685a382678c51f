// Explicit conversions between the program's UTF-16 text and 8-bit text.
// A length of -1 means up to the first zero byte; otherwise exactly that many
// bytes are converted, zero bytes included.
#pragma once

#include "framework/String.h"

CStringA ToUtf8(const CString& text);                  // an unpaired surrogate becomes U+FFFD
CString FromUtf8(const char* bytes, int length = -1);  // malformed bytes become U+FFFD
CString FromUtf8(const CStringA& bytes);               // all of its bytes
CStringA ToAnsi(const CString& text);                  // thread's ANSI code page; unmappable -> '?'
CString FromAnsi(const char* bytes, int length = -1);  // thread's ANSI code page
CString FromAnsi(const CStringA& bytes);               // all of its bytes
