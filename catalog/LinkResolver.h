// Turns a mirror link into the URL the download engine is given: a
// redirecting link into its final URL, a file-share page into the download
// URL that the share service hands out. Blocking HTTP(S) exchanges; called on
// the pages' worker threads.
#pragma once

#include <windows.h>

#include <stddef.h>

#include <string>

#include "framework/String.h"

// One response: its body and the URL it came from after redirects.
struct SharePageBuffer {
    std::string body;
    std::string effective_url;
};

// What a share page gives for its download request, and the answer.
struct ShareRecord {
    std::string surl;
    std::string nid;
    std::string download_permit_token;
    std::string page_url;
    std::string download_url;
};

// Final URL of a redirecting link, by a HEAD request that follows redirects.
BOOL ResolveFinalUrl(const CString& url, CString& out);

// Download URL behind a file-share page: page GET, form POST, JSON reply.
// TRUE only with a non-empty http or https URL in out.
BOOL ResolveShareLink(const CString& url, CString& out);

// GET that follows redirects; url in the thread's ANSI code page.
BOOL HttpGetPage(const std::string& url, SharePageBuffer& page);

// Takes the page URL and the three values of the download request from a share page.
BOOL ParseSharePage(const SharePageBuffer& page, ShareRecord& share);

// Posts the download request; download_url is empty when the reply holds none.
// page receives the reply.
BOOL RequestShareDownloadUrl(ShareRecord& share, SharePageBuffer& page);

// libcurl write callback: appends the bytes to the std::string in userdata.
size_t CurlWriteToString(char* data, size_t size, size_t count, void* userdata);

// Test settings; call before any request. Extra PEM certificates trusted
// besides the system's store (certificate and host checks stay on), and the
// time limit of one request in milliseconds (0 restores the default).
void SetLinkResolverTestTrust(const std::string& caPem);
void SetLinkResolverTimeoutMs(long timeoutMs);
