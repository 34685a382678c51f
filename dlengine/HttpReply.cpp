#include "dlengine/HttpReply.h"

#include <string.h>

namespace
{

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trim(const char* p, size_t n)
{
    size_t b = 0;
    while (b < n && IsSpace(p[b]))
        ++b;
    while (n > b && IsSpace(p[n - 1]))
        --n;
    return std::string(p + b, n - b);
}

bool HasNamePrefix(const char* line, size_t n, const char* name)
{
    size_t k = strlen(name);
    return n > k && _strnicmp(line, name, k) == 0 && line[k] == ':';
}

// Non-negative decimal without sign or overflow; the whole text must be digits.
bool ParseCount(const std::string& s, int64_t& out)
{
    if (s.empty() || s.size() > 18)
        return false;
    int64_t v = 0;
    for (char c : s)
    {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

}  // namespace

bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total)
{
    if (value.size() < 6 || _strnicmp(value.c_str(), "bytes", 5) != 0 || !IsSpace(value[5]))
        return false;
    std::string rest = Trim(value.c_str() + 5, value.size() - 5);
    size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    std::string range = rest.substr(0, slash), size = rest.substr(slash + 1);
    if (size == "*")
        total = -1;
    else if (!ParseCount(size, total))
        return false;
    if (range == "*")
    {
        first = last = -1;
        return total >= 0;
    }
    size_t dash = range.find('-');
    if (dash == std::string::npos || !ParseCount(range.substr(0, dash), first) ||
        !ParseCount(range.substr(dash + 1), last) || last < first)
        return false;
    return total < 0 || last < total;
}

void HttpReply::AddLine(const char* pLine, size_t nLength)
{
    if (nLength >= 5 && strncmp(pLine, "HTTP/", 5) == 0)
    {
        *this = HttpReply();
        const char* space = static_cast<const char*>(memchr(pLine, ' ', nLength));
        if (space != nullptr)
        {
            int code = 0, digits = 0;
            for (const char* p = space + 1; p < pLine + nLength && *p >= '0' && *p <= '9' && digits < 3; ++p, ++digits)
                code = code * 10 + (*p - '0');
            nStatus = digits == 3 ? code : 0;
        }
        return;
    }
    std::string whole = Trim(pLine, nLength);
    if (whole.empty())
    {
        bComplete = true;
        return;
    }
    const char* colon = static_cast<const char*>(memchr(pLine, ':', nLength));
    if (colon == nullptr)
        return;
    std::string value = Trim(colon + 1, nLength - (colon + 1 - pLine));
    if (HasNamePrefix(pLine, nLength, "content-length"))
    {
        int64_t n;
        nContentLength = ParseCount(value, n) ? n : -1;
    }
    else if (HasNamePrefix(pLine, nLength, "content-range"))
    {
        bHasContentRange = ParseContentRange(value, nRangeFirst, nRangeLast, nRangeTotal);
    }
    else if (HasNamePrefix(pLine, nLength, "location"))
    {
        bHasLocation = !value.empty();
    }
    else if (HasNamePrefix(pLine, nLength, "etag"))
    {
        // If-Range accepts strong validators only.
        strEtag = (value.size() >= 2 && (value[0] == 'W' || value[0] == 'w') && value[1] == '/') ? std::string() : value;
    }
    else if (HasNamePrefix(pLine, nLength, "last-modified"))
    {
        strLastModified = value;
    }
}
