#pragma once

#include <windows.h>

// One HTTP GET of url into filePath, without a proxy and bypassing the cache.
// 0: the request ran (the file is written only for status 200); 1: empty URL;
// 2: empty file path; 3: the Internet layer failed, the body came short of its
// Content-Length, redirects did not end, a time limit passed (below), or the
// file could not be written (no partial file is left behind).
int HttpGetToFile(const wchar_t* url, const wchar_t* filePath);

// A request that cannot connect within the first limit, or that receives
// nothing for the second (while waiting for the answer or in the middle of
// the body), fails with 3.
const DWORD kHttpConnectTimeoutMs = 30000;
const DWORD kHttpReceiveTimeoutMs = 30000;
// Changes both limits for every later request (tests shorten them).
void SetHttpTimeouts(DWORD connectMs, DWORD receiveMs);
