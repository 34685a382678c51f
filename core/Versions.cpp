#include "core/Versions.h"

#include "core/Literal.h"

#include <stdio.h>

namespace
{
void ParseVersion(const wchar_t* text, int parts[4])
{
    parts[0] = parts[1] = parts[2] = parts[3] = 0;
    swscanf(text, LW(L"%d.%d.%d.%d"), &parts[0], &parts[1], &parts[2], &parts[3]);
}
} // namespace

int CompareVersions(const wchar_t* first, const wchar_t* second)
{
    if (first == nullptr || second == nullptr)
        return -2;
    int a[4];
    int b[4];
    ParseVersion(first, a);
    ParseVersion(second, b);
    for (int i = 0; i < 4; ++i)
    {
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}
