#pragma once

#include <stdint.h>

#include <vector>

#include "core/Tea.h"
#include "framework/String.h"

// Turns an enciphered list of decimal numbers into text: the numbers are
// deciphered as one block and each word's low 16 bits give one UTF-16 unit.
class CTeaCipher
{
public:
    enum
    {
        VariantTea = 0,
        VariantXtea = 1,
        VariantXxtea = 2,
    };

    // The key is the MD5 of the given bytes, read as four little-endian words.
    CTeaCipher(const unsigned char* key, int keyLength);

    // Appends the comma-separated numbers; an empty field, 0, 0xFFFFFFFF or a
    // field that is not a number ends the list.
    void ParseNumberList(const CString& text);
    void DecipherToString(CString& out) const;

    int m_nVariant;
    uint32_t m_key[4];
    std::vector<uint32_t> m_words;
};
