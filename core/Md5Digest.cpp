#include "core/Md5Digest.h"

#include <string.h>

#include <memory>
#include <new>

#include "core/Literal.h"
#include "core/Md5.h"
#include "framework/TextConvert.h"

namespace
{
// Large reads keep a file digest near disk speed; progress moves once a chunk.
const DWORD kChunkBytes = 1 << 20;

enum FileDigestResult
{
    DigestDone,
    DigestEmptyFile,
    DigestCannotOpen,
    DigestReadError,
};

struct FileHandle
{
    HANDLE handle;
    explicit FileHandle(HANDLE h) : handle(h) {}
    ~FileHandle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
};

// Hashes a whole file; progress goes to `progress` when one is given.
FileDigestResult DigestFile(const wchar_t* path, uint8_t digest[16], CMd5Digest* progress)
{
    FileHandle file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (file.handle == INVALID_HANDLE_VALUE)
        return DigestCannotOpen;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.handle, &size))
        return DigestCannotOpen;

    uint8_t fallback[8192];
    std::unique_ptr<uint8_t[]> big(new (std::nothrow) uint8_t[kChunkBytes]);
    uint8_t* buffer = big ? big.get() : fallback;
    const DWORD chunk = big ? kChunkBytes : static_cast<DWORD>(sizeof(fallback));

    if (progress)
    {
        progress->m_nTotalBytes = size.QuadPart;
        progress->m_nDoneBytes = 0;
        progress->m_bBusy = 1;
    }
    CMd5Hash hash;
    LONGLONG done = 0;
    FileDigestResult result = DigestDone;
    while (done < size.QuadPart)
    {
        // Never past the size found at the start: a growing file reads the same.
        const LONGLONG left = size.QuadPart - done;
        const DWORD want = left < chunk ? static_cast<DWORD>(left) : chunk;
        DWORD got = 0;
        if (!ReadFile(file.handle, buffer, want, &got, nullptr))
        {
            result = DigestReadError;
            break;
        }
        hash.Update(buffer, got);
        done += got;
        if (progress)
            progress->m_nDoneBytes = done;
        if (got < want)
            break;
    }
    if (progress)
        progress->m_bBusy = 0;
    if (result != DigestDone)
        return result;
    if (done == 0)
        return DigestEmptyFile;
    hash.Final(digest);
    return DigestDone;
}

CString LowerHex(const uint8_t digest[16])
{
    static const wchar_t kDigits[] = L"0123456789abcdef";
    wchar_t text[32];
    for (int i = 0; i < 16; ++i)
    {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return CString(text, 32);
}
} // namespace

CMd5Digest::CMd5Digest()
    : m_nAlgorithm(AlgorithmMd5),
      m_nOutputStyle(StyleUpper),
      m_nInputKind(InputFile),
      m_pBuffer(nullptr),
      m_nBufferLen(0),
      m_nTotalBytes(0),
      m_nDoneBytes(0),
      m_bBusy(0)
{
    memset(m_abDigest, 0, sizeof(m_abDigest));
}

CMd5Digest::~CMd5Digest()
{
}

CString CMd5Digest::ComputeDigest()
{
    memset(m_abDigest, 0, sizeof(m_abDigest));
    switch (m_nInputKind)
    {
    case InputText:
    {
        const CStringA bytes = ToAnsi(m_strText);
        Md5Buffer(bytes.GetString(), static_cast<size_t>(bytes.GetLength()), m_abDigest);
        break;
    }
    case InputFile:
    {
        if (m_strFilePath.IsEmpty())
            return CString();
        uint8_t digest[16];
        if (DigestFile(m_strFilePath.GetString(), digest, this) != DigestDone)
            return CString();
        memcpy(m_abDigest, digest, sizeof(m_abDigest));
        break;
    }
    case InputBuffer:
        if (m_nBufferLen > 0 && !m_pBuffer)
            return CString();
        Md5Buffer(m_pBuffer, m_nBufferLen > 0 ? static_cast<size_t>(m_nBufferLen) : 0, m_abDigest);
        break;
    default:
        return CString();
    }
    return LowerHex(m_abDigest);
}

CString CMd5Digest::ComputeDigestText()
{
    CString text;
    if (m_nAlgorithm == AlgorithmMd5)
        text = ComputeDigest();
    if (m_nOutputStyle == StyleSeparated || m_nOutputStyle == StyleSeparatedUpper)
    {
        const wchar_t* separator = LW(L" ");
        CString spaced;
        for (int i = 0; i + 1 < text.GetLength(); i += 2)
        {
            spaced += text.Mid(i, 2);
            spaced += separator;
        }
        text = spaced;
    }
    if (m_nOutputStyle == StyleUpper || m_nOutputStyle == StyleSeparatedUpper)
        text.MakeUpper();
    m_strResult = text;
    return text;
}

CString FileMd5(const CString& path)
{
    const DWORD attributes = GetFileAttributesW(path.GetString());
    if (path.IsEmpty() || attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return CString();
    uint8_t digest[16];
    if (DigestFile(path.GetString(), digest, nullptr) != DigestDone)
        return CString();
    CString text = LowerHex(digest);
    text.MakeUpper();
    return text;
}
