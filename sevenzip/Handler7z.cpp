#include "sevenzip/Handler7z.h"

#include <algorithm>
#include <memory>
#include <new>

#include "sevenzip/ArchiveReader.h"
#include "sevenzip/DecodePipeline.h"

namespace
{

using namespace NArchive::NExtract;

const size_t kExtractChunk = 4u << 20;

// Holds one reference of a COM-style interface.
template <typename T>
class Ref
{
public:
    Ref() = default;
    ~Ref() { Reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    T** Out()
    {
        Reset();
        return &m_p;
    }
    void Reset()
    {
        if (m_p)
            m_p->Release();
        m_p = nullptr;
    }
    T* operator->() const { return m_p; }
    T* Get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

template <typename T>
HRESULT QueryFrom(IUnknown* from, const GUID& iid, Ref<T>& to)
{
    if (!from)
        return E_NOINTERFACE;
    return from->QueryInterface(iid, reinterpret_cast<void**>(to.Out()));
}

// The archive's bytes through the caller's stream. The size is learnt once, so
// no read ever asks for more than the stream holds.
class StreamSource final : public sz::PackSource
{
public:
    StreamSource(IInStream* stream, UINT64 size) : m_stream(stream), m_size(size) {}

    uint64_t Size() const override { return m_size; }

    int32_t ReadAt(uint64_t offset, void* buffer, size_t size) override
    {
        if (offset > m_size || size > m_size - offset)
            return E_FAIL;
        UINT64 pos = 0;
        HRESULT hr = m_stream->Seek(INT64(offset), STREAM_SEEK_SET, &pos);
        if (FAILED(hr))
            return hr;
        BYTE* p = static_cast<BYTE*>(buffer);
        while (size > 0) {
            const UINT32 chunk = UINT32(std::min<size_t>(size, 1u << 30));
            UINT32 got = 0;
            hr = m_stream->Read(p, chunk, &got);
            if (FAILED(hr))
                return hr;
            if (got == 0)
                return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
            p += got;
            size -= got;
        }
        return S_OK;
    }

private:
    IInStream* m_stream;
    UINT64 m_size;
};

HRESULT WriteAll(ISequentialOutStream* out, const BYTE* data, size_t size)
{
    while (size > 0) {
        UINT32 done = 0;
        const HRESULT hr = out->Write(data, UINT32(std::min<size_t>(size, 1u << 30)), &done);
        if (FAILED(hr))
            return hr;
        if (done == 0)
            return E_FAIL;
        data += done;
        size -= done;
    }
    return S_OK;
}

// Asks the caller for a password the way the format does: a caller without
// the password interface cannot supply one, and the item's method counts as
// unsupported; a refusal ends the operation. This build has no AES, so even
// a given password cannot unlock the data.
HRESULT AskPassword(IUnknown* callback)
{
    Ref<ICryptoGetTextPassword> password;
    if (FAILED(QueryFrom(callback, IID_ICryptoGetTextPassword, password)) || !password)
        return E_NOTIMPL;
    BSTR text = nullptr;
    const HRESULT hr = password->CryptoGetTextPassword(&text);
    SysFreeString(text);
    return FAILED(hr) ? hr : S_FALSE;
}

void SetBool(PROPVARIANT* value, bool b)
{
    value->vt = VT_BOOL;
    value->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetFileTime(PROPVARIANT* value, uint64_t t)
{
    value->vt = VT_FILETIME;
    value->filetime.dwLowDateTime = DWORD(t);
    value->filetime.dwHighDateTime = DWORD(t >> 32);
}

const struct
{
    PROPID id;
    VARTYPE type;
} kItemProps[] = {
    {kpidPath, VT_BSTR},    {kpidIsDir, VT_BOOL},     {kpidSize, VT_UI8},
    {kpidAttrib, VT_UI4},   {kpidCTime, VT_FILETIME}, {kpidATime, VT_FILETIME},
    {kpidMTime, VT_FILETIME}, {kpidCRC, VT_UI4},      {kpidEncrypted, VT_BOOL},
    {kpidIsAnti, VT_BOOL},
};

}  // namespace

// Where extraction stands in the folder being decoded.
struct CHandler7z::ExtractState
{
    std::unique_ptr<sz::PackSource> source;
    sz::DecodePipeline pipeline;
    std::vector<UINT64> folderNeeds;        // unpacked bytes of each folder up to its last asked-for item
    int32_t folder = -1;
    UINT32 nextSub = 0;
    INT32 failure = NOperationResult::kOK;   // set once the folder's data cannot be had
    bool folderCrcNeeded = false;           // the folder's own CRC covers several items
    uint32_t folderCrc = 0;
    UINT64 completed = 0;
};

CHandler7z::CHandler7z() = default;

CHandler7z::~CHandler7z()
{
    Close();
}

HRESULT STDMETHODCALLTYPE CHandler7z::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IInArchive)) {
        *object = static_cast<IInArchive*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CHandler7z::AddRef()
{
    return ULONG(InterlockedIncrement(&m_refs));
}

ULONG STDMETHODCALLTYPE CHandler7z::Release()
{
    const LONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0)
        delete this;
    return ULONG(refs);
}

HRESULT STDMETHODCALLTYPE CHandler7z::Open(IInStream* stream, const UINT64*, IArchiveOpenCallback* openCallback)
{
    Close();
    if (!stream)
        return E_INVALIDARG;
    HRESULT hr;
    try {
        hr = OpenArchive(stream, openCallback);
    } catch (const sz::FormatError&) {
        hr = S_FALSE;
    } catch (const std::bad_alloc&) {
        hr = E_OUTOFMEMORY;
    } catch (...) {
        hr = E_FAIL;
    }
    if (hr != S_OK) {
        Close();
        return hr;
    }
    m_stream = stream;
    m_stream->AddRef();
    return S_OK;
}

HRESULT CHandler7z::OpenArchive(IInStream* stream, IArchiveOpenCallback* openCallback)
{
    UINT64 size = 0;
    HRESULT hr = stream->Seek(0, STREAM_SEEK_END, &size);
    if (FAILED(hr))
        return hr;
    StreamSource source(stream, size);
    int32_t readError = 0;
    switch (sz::ReadDatabase(source, m_db, &readError)) {
    case sz::ReadStatus::Ok:
        break;
    case sz::ReadStatus::EncryptedHeader:
        hr = AskPassword(openCallback);
        return hr == S_FALSE ? E_NOTIMPL : hr;
    case sz::ReadStatus::OutOfMemory:
        return E_OUTOFMEMORY;
    case sz::ReadStatus::ReadError:
        return readError;
    case sz::ReadStatus::NotArchive:
    default:
        return S_FALSE;
    }
    m_streamSize = size;

    m_folderFiles.assign(m_db.folders.size(), std::vector<UINT32>());
    for (UINT32 i = 0; i < m_db.files.size(); i++) {
        if (m_db.files[i].folderIndex >= 0)
            m_folderFiles[size_t(m_db.files[i].folderIndex)].push_back(i);
    }
    if (openCallback) {
        const UINT64 files = m_db.files.size();
        openCallback->SetCompleted(&files, &size);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::Close()
{
    if (m_stream)
        m_stream->Release();
    m_stream = nullptr;
    m_streamSize = 0;
    m_db.Clear();
    m_folderFiles.clear();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetNumberOfItems(UINT32* numItems)
{
    if (!numItems)
        return E_POINTER;
    *numItems = UINT32(m_db.files.size());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetProperty(UINT32 index, PROPID propID, PROPVARIANT* value)
{
    if (!value)
        return E_POINTER;
    PropVariantInit(value);
    if (index >= m_db.files.size())
        return E_INVALIDARG;
    const sz::FileItem& item = m_db.files[index];
    switch (propID) {
    case kpidPath:
        if (item.hasName && !item.name.empty()) {
            std::wstring path(item.name.begin(), item.name.end());
            std::replace(path.begin(), path.end(), L'/', L'\\');
            value->bstrVal = SysAllocStringLen(path.data(), UINT(path.size()));
            if (!value->bstrVal)
                return E_OUTOFMEMORY;
            value->vt = VT_BSTR;
        }
        break;
    case kpidIsDir:
        SetBool(value, item.isDir);
        break;
    case kpidSize:
        value->vt = VT_UI8;
        value->uhVal.QuadPart = item.size;
        break;
    case kpidAttrib:
        if (item.attribDefined) {
            value->vt = VT_UI4;
            value->ulVal = item.attrib;
        }
        break;
    case kpidCTime:
        if (item.ctimeDefined)
            SetFileTime(value, item.ctime);
        break;
    case kpidATime:
        if (item.atimeDefined)
            SetFileTime(value, item.atime);
        break;
    case kpidMTime:
        if (item.mtimeDefined)
            SetFileTime(value, item.mtime);
        break;
    case kpidCRC:
        if (item.crcDefined) {
            value->vt = VT_UI4;
            value->ulVal = item.crc;
        }
        break;
    case kpidEncrypted:
        SetBool(value, item.folderIndex >= 0 && m_db.folders[size_t(item.folderIndex)].IsEncrypted());
        break;
    case kpidIsAnti:
        SetBool(value, item.isAnti);
        break;
    default:
        break;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::Extract(const UINT32* indices, UINT32 numItems, INT32 testMode,
                                              IArchiveExtractCallback* extractCallback)
{
    if (!extractCallback)
        return E_INVALIDARG;
    try {
        std::vector<UINT32> items;
        if (numItems == UINT32(-1)) {
            items.resize(m_db.files.size());
            for (UINT32 i = 0; i < items.size(); i++)
                items[i] = i;
        } else {
            if (numItems != 0 && !indices)
                return E_INVALIDARG;
            items.assign(indices, indices + numItems);
            for (UINT32 i : items) {
                if (i >= m_db.files.size())
                    return E_INVALIDARG;
            }
            // Solid folders decode front to back, so items go in archive order.
            std::sort(items.begin(), items.end());
            items.erase(std::unique(items.begin(), items.end()), items.end());
        }
        return ExtractItems(items, testMode != 0, extractCallback);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT CHandler7z::ExtractItems(std::vector<UINT32>& items, bool testMode, IArchiveExtractCallback* callback)
{
    UINT64 total = 0;
    for (UINT32 i : items)
        total += m_db.files[i].size;
    HRESULT hr = callback->SetTotal(total);
    if (FAILED(hr))
        return hr;

    // A folder is decoded only as far as the last item asked for.
    ExtractState state;
    std::vector<int64_t> lastAsked(m_db.folders.size(), -1);
    for (UINT32 i : items) {
        const sz::FileItem& item = m_db.files[i];
        if (item.folderIndex >= 0)
            lastAsked[size_t(item.folderIndex)] = std::max<int64_t>(lastAsked[size_t(item.folderIndex)], item.indexInFolder);
    }
    state.folderNeeds.assign(m_db.folders.size(), 0);
    for (size_t f = 0; f < m_db.folders.size(); f++) {
        for (int64_t k = 0; k <= lastAsked[f]; k++)
            state.folderNeeds[f] += m_db.files[m_folderFiles[f][size_t(k)]].size;
    }
    for (UINT32 index : items) {
        hr = ExtractItem(index, testMode, callback, state);
        if (FAILED(hr))
            return hr;
        hr = callback->SetCompleted(&state.completed);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CHandler7z::StartFolder(int32_t folder, IArchiveExtractCallback* callback, ExtractState& state)
{
    state.folder = folder;
    state.nextSub = 0;
    state.failure = NOperationResult::kOK;
    state.folderCrc = 0;
    const sz::Folder& f = m_db.folders[size_t(folder)];
    state.folderCrcNeeded = f.crcDefined && m_folderFiles[size_t(folder)].size() > 1 &&
                            state.folderNeeds[size_t(folder)] == f.UnpackSize();
    if (!m_stream)
        return E_FAIL;
    if (!state.source)
        state.source.reset(new StreamSource(m_stream, m_streamSize));
    switch (state.pipeline.Start(m_db, UINT32(folder), *state.source, state.folderNeeds[size_t(folder)])) {
    case sz::DecodeStatus::Ok:
        return S_OK;
    case sz::DecodeStatus::Encrypted: {
        const HRESULT hr = AskPassword(callback);
        if (FAILED(hr) && hr != E_NOTIMPL)
            return hr;
        state.failure = NOperationResult::kUnsupportedMethod;
        return S_OK;
    }
    case sz::DecodeStatus::Unsupported:
        state.failure = NOperationResult::kUnsupportedMethod;
        return S_OK;
    case sz::DecodeStatus::OutOfMemory:
        return E_OUTOFMEMORY;
    case sz::DecodeStatus::ReadError:
        return state.pipeline.ReadErrorCode();
    case sz::DecodeStatus::DataError:
    default:
        state.failure = NOperationResult::kDataError;
        return S_OK;
    }
}

HRESULT CHandler7z::ExtractItem(UINT32 index, bool testMode, IArchiveExtractCallback* callback, ExtractState& state)
{
    const sz::FileItem& item = m_db.files[index];
    INT32 askMode = testMode ? NAskMode::kTest : NAskMode::kExtract;
    Ref<ISequentialOutStream> out;
    HRESULT hr;

    if (item.folderIndex < 0) {
        hr = callback->GetStream(index, out.Out(), askMode);
        if (FAILED(hr))
            return hr;
        if (askMode == NAskMode::kExtract && !out && !item.isDir && !item.isAnti)
            askMode = NAskMode::kSkip;
        hr = callback->PrepareOperation(askMode);
        if (FAILED(hr))
            return hr;
        out.Reset();
        return callback->SetOperationResult(NOperationResult::kOK);
    }

    const sz::Folder& folder = m_db.folders[size_t(item.folderIndex)];
    const std::vector<UINT32>& folderFiles = m_folderFiles[size_t(item.folderIndex)];
    if (state.folder != item.folderIndex || state.nextSub > item.indexInFolder) {
        hr = StartFolder(item.folderIndex, callback, state);
        if (FAILED(hr))
            return hr;
    }

    // Takes the next size bytes of the folder, a chunk at a time, handing
    // each chunk to sink; a decoding failure marks the folder, not the call.
    auto decode = [&](UINT64 size, auto&& sink) -> HRESULT {
        while (size > 0 && state.failure == NOperationResult::kOK) {
            const BYTE* data = nullptr;
            size_t n = 0;
            switch (state.pipeline.Next(size_t(std::min<UINT64>(size, kExtractChunk)), &data, &n)) {
            case sz::DecodeStatus::Ok:
                break;
            case sz::DecodeStatus::OutOfMemory:
                return E_OUTOFMEMORY;
            case sz::DecodeStatus::ReadError:
                return state.pipeline.ReadErrorCode();
            default:
                state.failure = NOperationResult::kDataError;
                return S_OK;
            }
            if (state.folderCrcNeeded)
                state.folderCrc = sz::Crc32(data, n, state.folderCrc);
            const HRESULT sinkResult = sink(data, n);
            if (FAILED(sinkResult))
                return sinkResult;
            size -= n;
        }
        return S_OK;
    };

    // Items of the folder that were not asked for still have to be decoded.
    while (state.failure == NOperationResult::kOK && state.nextSub < item.indexInFolder) {
        hr = decode(m_db.files[folderFiles[state.nextSub]].size, [](const BYTE*, size_t) { return S_OK; });
        if (FAILED(hr))
            return hr;
        state.nextSub++;
    }

    // Data that cannot be had is only tested, so no empty file is made for it.
    if (state.failure != NOperationResult::kOK && askMode == NAskMode::kExtract)
        askMode = NAskMode::kTest;
    hr = callback->GetStream(index, out.Out(), askMode);
    if (FAILED(hr))
        return hr;
    if (askMode == NAskMode::kExtract && !out)
        askMode = NAskMode::kSkip;
    hr = callback->PrepareOperation(askMode);
    if (FAILED(hr))
        return hr;

    uint32_t crc = 0;
    hr = decode(item.size, [&](const BYTE* data, size_t n) {
        crc = sz::Crc32(data, n, crc);
        return out ? WriteAll(out.Get(), data, n) : S_OK;
    });
    if (FAILED(hr))
        return hr;
    state.nextSub = item.indexInFolder + 1;
    state.completed += item.size;

    INT32 result = state.failure;
    if (result == NOperationResult::kOK) {
        if (item.crcDefined && crc != item.crc)
            result = NOperationResult::kCRCError;
        // A folder's own CRC over several items can only be checked at its end.
        if (state.folderCrcNeeded && state.nextSub == folderFiles.size() && state.folderCrc != folder.crc)
            result = NOperationResult::kCRCError;
    }
    out.Reset();
    return callback->SetOperationResult(result);
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetArchiveProperty(PROPID, PROPVARIANT* value)
{
    if (!value)
        return E_POINTER;
    PropVariantInit(value);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetNumberOfProperties(UINT32* numProps)
{
    if (!numProps)
        return E_POINTER;
    *numProps = UINT32(sizeof(kItemProps) / sizeof(kItemProps[0]));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetPropertyInfo(UINT32 index, BSTR* name, PROPID* propID, VARTYPE* varType)
{
    if (index >= sizeof(kItemProps) / sizeof(kItemProps[0]))
        return E_INVALIDARG;
    if (name)
        *name = nullptr;
    if (propID)
        *propID = kItemProps[index].id;
    if (varType)
        *varType = kItemProps[index].type;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetNumberOfArchiveProperties(UINT32* numProps)
{
    if (!numProps)
        return E_POINTER;
    *numProps = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CHandler7z::GetArchivePropertyInfo(UINT32, BSTR*, PROPID*, VARTYPE*)
{
    return E_INVALIDARG;
}
