#include "core/TeaCipher.h"

#include <wchar.h>
#include <stdlib.h>

#include <string>

#include "core/Md5.h"

namespace
{
bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f';
}
} // namespace

CTeaCipher::CTeaCipher(const unsigned char* key, int keyLength) : m_nVariant(VariantXxtea)
{
    uint8_t digest[16];
    Md5Buffer(key, key && keyLength > 0 ? static_cast<size_t>(keyLength) : 0, digest);
    for (int i = 0; i < 4; ++i)
        m_key[i] = static_cast<uint32_t>(digest[4 * i]) | static_cast<uint32_t>(digest[4 * i + 1]) << 8 |
                   static_cast<uint32_t>(digest[4 * i + 2]) << 16 | static_cast<uint32_t>(digest[4 * i + 3]) << 24;
}

void CTeaCipher::ParseNumberList(const CString& text)
{
    const wchar_t* p = text.GetString();
    const wchar_t* end = p + text.GetLength();
    while (p < end)
    {
        const wchar_t* comma = wmemchr(p, L',', static_cast<size_t>(end - p));
        const wchar_t* fieldEnd = comma ? comma : end;
        const wchar_t* first = p;
        const wchar_t* last = fieldEnd;
        while (first < last && IsSpace(*first))
            ++first;
        while (last > first && IsSpace(last[-1]))
            --last;
        if (first == last)
            return;

        // wcstoul's rules: text that is not a number gives 0, too large a value ULONG_MAX.
        const std::wstring field(first, last);
        const unsigned long value = wcstoul(field.c_str(), nullptr, 10);
        if (value == 0 || value == 0xFFFFFFFFUL)
            return;
        m_words.push_back(static_cast<uint32_t>(value));

        if (!comma)
            return;
        p = comma + 1;
    }
}

void CTeaCipher::DecipherToString(CString& out) const
{
    out.Empty();
    std::vector<uint32_t> words(m_words);
    const int n = static_cast<int>(words.size());
    if (m_nVariant == VariantXxtea)
    {
        XxteaDecipher(words.data(), n, m_key);
    }
    else
    {
        for (int i = 0; i + 1 < n; i += 2)
        {
            if (m_nVariant == VariantTea)
                TeaDecipher(m_key, &words[i], &words[i]);
            else
                XteaDecipher(m_key, &words[i], &words[i]);
        }
    }
    std::vector<wchar_t> units(words.size() + 1);
    for (size_t i = 0; i < words.size(); ++i)
        units[i] = static_cast<wchar_t>(words[i] & 0xFFFF);
    out = CString(units.data(), n);
}
