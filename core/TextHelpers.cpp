#include "core/TextHelpers.h"

#include "core/Literal.h"

#include <stdlib.h>
#include <time.h>
#include <wchar.h>

void RandomName10(wchar_t* buffer)
{
    // No fixed text may be decoded between seeding and drawing: decoding
    // reseeds this thread's generator.
    srand((unsigned)time(NULL));
    for (int i = 0; i < 10; ++i)
    {
        int r = rand();
        if (r % 3 == 1)
            buffer[i] = (wchar_t)(L'A' + rand() % 26);
        else if (r % 3 == 2)
            buffer[i] = (wchar_t)(L'a' + rand() % 26);
        else
            buffer[i] = (wchar_t)(L'0' + rand() % 10);
    }
    buffer[10] = L'\0';
}

CString FormatDuration(ULONGLONG seconds)
{
    unsigned s = (unsigned)(seconds % 86400);
    CString text;
    text.Format(LW(L"%02u:%02u:%02u"), s / 3600, (s % 3600) / 60, s % 60);
    return text;
}

namespace
{

const wchar_t* ScaleBytes(ULONGLONG bytes, double* value, int* index)
{
    const wchar_t* units[] = {LW(L"bytes"), LW(L"KB"), LW(L"MB"), LW(L"GB"), LW(L"TB"),
                              LW(L"PB"),    LW(L"EB"), LW(L"ZB"), LW(L"YB")};
    const int unitCount = (int)(sizeof(units) / sizeof(units[0]));
    double x = (double)bytes;
    int unit = 0;
    while (x > 1023 && unit + 1 < unitCount)
    {
        x /= 1024;
        ++unit;
    }
    *value = x;
    *index = unit;
    return units[unit];
}

}  // namespace

CString FormatByteSizeShort(ULONGLONG bytes)
{
    double x = 0;
    int index = 0;
    const wchar_t* unit = ScaleBytes(bytes, &x, &index);
    CString text;
    text.Format(index <= 3 ? LW(L"%.1f %s") : LW(L"%.2f %s"), x, unit);
    return text;
}

CString FormatByteSize(ULONGLONG bytes)
{
    double x = 0;
    int index = 0;
    const wchar_t* unit = ScaleBytes(bytes, &x, &index);
    CString text;
    text.Format(LW(L"%.2f %s"), x, unit);
    return text;
}

void SplitString(const wchar_t* text, const wchar_t* separators, CStringArray& out)
{
    out.RemoveAll();
    if (text == NULL)
        return;
    if (separators == NULL)
        separators = L"";
    const wchar_t* p = text;
    while (*p != L'\0')
    {
        size_t skip = wcsspn(p, separators);
        p += skip;
        if (*p == L'\0')
            break;
        size_t length = wcscspn(p, separators);
        out.Add(CString(p, (int)length));
        p += length;
    }
}

void SplitByChar(const wchar_t* text, wchar_t separator, CStringArray& out)
{
    out.RemoveAll();
    if (text == NULL)
        return;
    const wchar_t* p = text;
    for (;;)
    {
        const wchar_t* next = wcschr(p, separator);
        if (next == NULL || separator == L'\0')
            break;
        out.Add(CString(p, (int)(next - p)));
        p = next + 1;
    }
    if (*p != L'\0')
        out.Add(CString(p));
}

CString CollapseSpaces(const wchar_t* text)
{
    CString result;
    if (text == NULL)
        return result;
    wchar_t previous = L'\0';
    for (const wchar_t* p = text; *p != L'\0'; ++p)
    {
        if (*p == L' ' && previous == L' ')
            continue;
        result += *p;
        previous = *p;
    }
    return result;
}
