#pragma once

// The archive plug-in's COM-style interfaces, shared by the plug-in DLL and
// its client. Layouts, method order, identifiers and constants follow the
// published plug-in interface, so either side can be swapped for another
// implementation of it.

#include <windows.h>
#include <objidl.h>
#include <oleauto.h>
#include <propidl.h>

// Identifiers are {23170F69-40C1-278A-0000-000gg00ii0000}: group gg, interface ii.
#define ARCHIVE_IID(group, item) \
    { 0x23170F69, 0x40C1, 0x278A, { 0x00, 0x00, 0x00, (group), 0x00, (item), 0x00, 0x00 } }

inline constexpr GUID IID_ISequentialInStream = ARCHIVE_IID(0x03, 0x01);
inline constexpr GUID IID_ISequentialOutStream = ARCHIVE_IID(0x03, 0x02);
inline constexpr GUID IID_IInStream = ARCHIVE_IID(0x03, 0x03);
inline constexpr GUID IID_IOutStream = ARCHIVE_IID(0x03, 0x04);
inline constexpr GUID IID_IStreamGetSize = ARCHIVE_IID(0x03, 0x06);
inline constexpr GUID IID_IProgress = ARCHIVE_IID(0x00, 0x05);
inline constexpr GUID IID_ICryptoGetTextPassword = ARCHIVE_IID(0x05, 0x10);
inline constexpr GUID IID_IArchiveOpenCallback = ARCHIVE_IID(0x06, 0x10);
inline constexpr GUID IID_IArchiveExtractCallback = ARCHIVE_IID(0x06, 0x20);
inline constexpr GUID IID_IInArchive = ARCHIVE_IID(0x06, 0x60);

// The 7z format handler's class.
inline constexpr GUID CLSID_CFormat7z =
    { 0x23170F69, 0x40C1, 0x278A, { 0x10, 0x00, 0x00, 0x01, 0x10, 0x07, 0x00, 0x00 } };

// Item property ids (PROPID).
enum
{
    kpidNoProperty = 0,
    kpidMainSubfile,
    kpidHandlerItemIndex,
    kpidPath,           // VT_BSTR
    kpidName,
    kpidExtension,
    kpidIsDir,          // VT_BOOL
    kpidSize,           // VT_UI8
    kpidPackSize,       // VT_UI8
    kpidAttrib,         // VT_UI4
    kpidCTime,          // VT_FILETIME
    kpidATime,          // VT_FILETIME
    kpidMTime,          // VT_FILETIME
    kpidSolid,          // VT_BOOL
    kpidCommented,
    kpidEncrypted,      // VT_BOOL
    kpidSplitBefore,
    kpidSplitAfter,
    kpidDictionarySize,
    kpidCRC,            // VT_UI4
    kpidType,
    kpidIsAnti,         // VT_BOOL
    kpidMethod,
};

namespace NArchive
{
namespace NExtract
{
namespace NAskMode
{
enum
{
    kExtract = 0,
    kTest,
    kSkip,
};
}

namespace NOperationResult
{
enum
{
    kOK = 0,
    kUnsupportedMethod,
    kDataError,
    kCRCError,
    kUnavailable,
    kUnexpectedEnd,
    kDataAfterEnd,
    kIsNotArc,
    kHeadersError,
    kWrongPassword,
};
}
}
}

// The signature of the plug-in's CreateObject export.
typedef HRESULT(WINAPI* CreateObjectFunc)(const GUID* clsid, const GUID* iid, void** outObject);

struct ISequentialInStream : public IUnknown
{
    // Reads up to size bytes; fewer only at the end of the stream.
    virtual HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processedSize) = 0;
};

struct ISequentialOutStream : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processedSize) = 0;
};

struct IInStream : public ISequentialInStream
{
    virtual HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 seekOrigin, UINT64* newPosition) = 0;
};

struct IOutStream : public ISequentialOutStream
{
    virtual HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 seekOrigin, UINT64* newPosition) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSize(UINT64 newSize) = 0;
};

struct IStreamGetSize : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE GetSize(UINT64* size) = 0;
};

struct IProgress : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetTotal(UINT64 total) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* completeValue) = 0;
};

struct ICryptoGetTextPassword : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) = 0;
};

struct IArchiveOpenCallback : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetTotal(const UINT64* files, const UINT64* bytes) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* files, const UINT64* bytes) = 0;
};

struct IArchiveExtractCallback : public IProgress
{
    // S_OK with a null stream skips the item's data.
    virtual HRESULT STDMETHODCALLTYPE GetStream(UINT32 index, ISequentialOutStream** outStream,
                                                INT32 askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE PrepareOperation(INT32 askExtractMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 opRes) = 0;
};

struct IInArchive : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE Open(IInStream* stream, const UINT64* maxCheckStartPosition,
                                           IArchiveOpenCallback* openCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfItems(UINT32* numItems) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(UINT32 index, PROPID propID, PROPVARIANT* value) = 0;
    // indices null with numItems (UINT32)-1 means every item.
    virtual HRESULT STDMETHODCALLTYPE Extract(const UINT32* indices, UINT32 numItems, INT32 testMode,
                                              IArchiveExtractCallback* extractCallback) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArchiveProperty(PROPID propID, PROPVARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfProperties(UINT32* numProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetPropertyInfo(UINT32 index, BSTR* name, PROPID* propID,
                                                      VARTYPE* varType) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNumberOfArchiveProperties(UINT32* numProps) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetArchivePropertyInfo(UINT32 index, BSTR* name,
                                                             PROPID* propID, VARTYPE* varType) = 0;
};
