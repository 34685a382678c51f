#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

// What the engine needs from the header block of one HTTP reply. libcurl hands
// over every header line of every reply, redirects included; a status line
// starts a new reply.
struct HttpReply
{
    int nStatus = 0;
    int64_t nContentLength = -1;      // -1: not sent
    bool bHasContentRange = false;    // a valid "bytes first-last/total" (or "*/total") was sent
    int64_t nRangeFirst = -1;         // -1 for "bytes */total"
    int64_t nRangeLast = -1;
    int64_t nRangeTotal = -1;         // -1: "/*"
    bool bHasLocation = false;
    std::string strEtag;              // strong validators only; a weak one is dropped
    std::string strLastModified;
    bool bComplete = false;           // the empty line after the headers was seen

    // Feeds one raw header line (with or without its CR LF).
    void AddLine(const char* pLine, size_t nLength);

    // A redirect that libcurl will follow rather than the reply to keep.
    bool IsRedirect() const { return nStatus >= 300 && nStatus < 400 && bHasLocation; }
};

// Parses "bytes first-last/total", "bytes first-last/*" or "bytes */total".
bool ParseContentRange(const std::string& value, int64_t& first, int64_t& last, int64_t& total);
