#include "core/TextHelpers.h"

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <wchar.h>

#include <memory>

static_assert(sizeof(wchar_t) == sizeof(PCRE2_UCHAR16), "wide texts are UTF-16 code units");

namespace
{
struct CodeDeleter
{
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchDeleter
{
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};
}

BOOL RegexCaptureAll(const wchar_t* pattern, const wchar_t* text, CStringArray& out)
{
    out.RemoveAll();
    if (pattern == NULL || text == NULL)
        return FALSE;

    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &errorCode,
                      &errorOffset, NULL));
    if (!code)
        return FALSE;

    std::unique_ptr<pcre2_match_data, MatchDeleter> match(
        pcre2_match_data_create_from_pattern(code.get(), NULL));
    if (!match)
        return FALSE;

    // The result is one more than the highest group that was set.
    int rc = pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text), wcslen(text), 0, 0,
                         match.get(), NULL);
    if (rc <= 0)
        return FALSE;

    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match.get());
    for (int group = 0; group < rc; ++group)
    {
        PCRE2_SIZE start = ovector[2 * group];
        PCRE2_SIZE end = ovector[2 * group + 1];
        if (start == PCRE2_UNSET || end < start)
            out.Add(CString());
        else
            out.Add(CString(text + start, (int)(end - start)));
    }
    return TRUE;
}
