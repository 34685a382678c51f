#pragma once

#include <windows.h>

#include <atomic>

#include "framework/String.h"

// MD5 of a text, a file or a caller's buffer, as formatted hex text and as the
// 16 raw bytes. While a file is digested, another thread may poll
// m_nDoneBytes, m_nTotalBytes and m_bBusy to draw progress.
class CMd5Digest
{
public:
    enum
    {
        AlgorithmMd5 = 5,
    };
    enum
    {
        StylePlain = 1,
        StyleSeparated = 2,
        StyleUpper = 3,
        StyleSeparatedUpper = 4,
    };
    enum
    {
        InputText = 1,
        InputFile = 2,
        InputBuffer = 3,
    };

    CMd5Digest();
    ~CMd5Digest();

    CMd5Digest(const CMd5Digest&) = delete;
    CMd5Digest& operator=(const CMd5Digest&) = delete;

    // The configured input's digest in m_nOutputStyle; also kept in m_strResult.
    CString ComputeDigestText();
    // The configured input's digest as 32 lower-case hex digits; fills
    // m_abDigest. Empty when the input cannot be read, and for an empty file.
    CString ComputeDigest();

    CString m_strText;
    int m_nAlgorithm;
    CString m_strFilePath;
    int m_nOutputStyle;
    int m_nInputKind;
    BYTE m_abDigest[16];
    CString m_strResult;
    const BYTE* m_pBuffer;      // not owned
    int m_nBufferLen;
    // Written by the hashing thread, read by a progress poller.
    std::atomic<LONGLONG> m_nTotalBytes;
    std::atomic<LONGLONG> m_nDoneBytes;
    std::atomic<BYTE> m_bBusy;
};

// A file's MD5 as 32 upper-case hex digits; empty when the file is missing or
// unreadable, and for an empty file.
CString FileMd5(const CString& path);
