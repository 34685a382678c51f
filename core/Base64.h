#pragma once

#include "framework/String.h"

// Standard-alphabet Base64 (RFC 4648). The output needs length / 4 * 3 bytes.
// Returns the bytes written, 0 for empty input, -1 for a length that is not a
// multiple of 4 or a character outside the alphabet.
int Base64Decode(unsigned char* out, const char* in, int length);

// Replaces the string by its decoded bytes, or by an empty string when it is
// not valid Base64.
void Base64DecodeInPlace(CStringA& text);
