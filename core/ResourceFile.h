// Byte blobs held in memory with file-like reading: a module resource, a
// caller's buffer, or data deciphered with XTEA. The base of the resource
// holders (zip, 7z).
#pragma once

#include <windows.h>
#include <stdint.h>

// Owned buffers come from the C run-time allocator (malloc/free), so a buffer
// taken with Detach or given with Attach is freed with free().
class CResourceFile
{
public:
    CResourceFile();
    virtual ~CResourceFile();

    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

    // Frees the buffer when owned; the object is empty afterwards.
    virtual void Release();
    // The caller takes the buffer over (the object keeps pointing at it but no
    // longer frees it); null when nothing usable is held.
    virtual BYTE* Detach();
    // A fresh malloc'ed copy with two zero bytes after the data; null when
    // nothing usable is held.
    virtual BYTE* CopyData();
    // Copies resource `id` of `type` in `module` into a fresh owned buffer. An
    // id that fits in 16 bits is an integer identifier, otherwise it is the
    // address of the resource's name.
    virtual BOOL LoadFromResource(HMODULE module, UINT_PTR id, const wchar_t* type);
    // With a destination, copies at most `length` bytes and advances; with a
    // null destination, the bytes left from the position.
    virtual int Read(void* destination, int length);
    // Origin 1 from the position, 2 from the end, any other value absolute.
    // The new position, or -1 when closed or the target is outside the blob.
    virtual int Seek(int offset, int origin);
    virtual int SeekToBegin();
    virtual int SeekToEnd();
    // Adopts a caller's buffer (freed by this object unless `notOwned`);
    // ignored for a null buffer or a size that is not positive.
    virtual void Attach(BYTE* buffer, int size, BOOL notOwned);

    BYTE* GetBuffer() const { return m_pBuffer; }
    int GetSize() const { return m_nSize; }
    int GetPosition() const { return m_nPosition; }
    BOOL IsOpen() const { return m_bOpen; }
    BOOL IsError() const { return m_bError; }
    BOOL IsNotOwned() const { return m_bNotOwned; }

protected:
    // A blob is held and may be read.
    bool IsUsable() const { return m_bOpen && !m_bError && m_pBuffer != nullptr; }

    BYTE* m_pBuffer;
    int m_nSize;
    int m_nPosition;
    BOOL m_bError;
    BOOL m_bOpen;
    BOOL m_bNotOwned;
};

// A blob that can be deciphered with XTEA (64-bit blocks, each on its own,
// under a 128-bit key).
class CResourceDecrypt : public CResourceFile
{
public:
    // Deciphers `size` bytes of `data` (which may be this object's own
    // buffer) into a new owned buffer. The data is zero-padded to whole
    // blocks; the blob keeps the given size. Needs an open blob.
    virtual BOOL Decrypt(const BYTE* data, int size, const uint32_t key[4]);
    // LoadFromResource, then Decrypt of the loaded bytes.
    virtual BOOL LoadAndDecrypt(HMODULE module, UINT_PTR id, const wchar_t* type, const uint32_t key[4]);
};
