// printf-style formatting with the system C library's rules, whatever the
// MinGW headers would pick: in a wide format %s is a wide text and %S an
// 8-bit one, and %I64d is a 64-bit integer, as Windows code expects.
#pragma once

#include <stdarg.h>

#include <string>

// Replaces out with the formatted text; false (out untouched) when the C
// library rejects the format or the arguments.
bool FwFormatV(std::wstring& out, const wchar_t* format, va_list args);
bool FwFormatV(std::string& out, const char* format, va_list args);
