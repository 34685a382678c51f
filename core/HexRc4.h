#pragma once

#include <windows.h>

#include "framework/String.h"

// RC4 through CryptoAPI under a key that the provider derives from the MD5 of
// the password bytes (128 bits, no salt). The output buffer receives a copy of
// the input, enciphered in place; *length is its capacity on entry and the
// bytes produced on return. FALSE on any failure (logged to the debugger).
BOOL Rc4EncryptBuffer(BYTE* out, DWORD* length, const BYTE* in, DWORD inLength, const BYTE* password,
                      DWORD passwordLength);
BOOL Rc4DecryptBuffer(BYTE* out, DWORD* length, const BYTE* in, DWORD inLength, const BYTE* password,
                      DWORD passwordLength);

// The text's bytes in the thread's ANSI code page, RC4-enciphered under the
// password and written as upper-case hex, two digits per byte. Empty on failure.
CString EncryptStringHex(const CString& text, const CString& password);

// The reverse; the text ends at its first zero byte. Characters that are not
// hex digits are skipped. Empty on failure.
CString DecryptStringHex(const CString& hex, const CString& password);

// Pairs of hex digits (either case) to bytes, skipping every other character
// and dropping a last unpaired digit; a zero byte follows the bytes written.
// The output needs strlen(text) / 2 + 1 bytes. Returns the bytes written + 1.
int HexToBytes(const char* text, unsigned char* out);
