#include "TestSupport.h"

#include <algorithm>

namespace sztest
{

uint32_t Crc32(const void* data, size_t size)
{
    static uint32_t table[256];
    if (!table[1]) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    uint32_t crc = 0xFFFFFFFFu;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

std::wstring WinPath(const char* unixPath)
{
    return testsupport::WinePath(unixPath);
}

std::wstring FixturePath(const std::wstring& name)
{
    return WinPath(SEVENZIP_FIXTURE_DIR) + L"\\" + name;
}

std::wstring PluginPath()
{
    return WinPath(SEVENZIP_PLUGIN_PATH);
}

std::string ReadWholeFile(const std::wstring& path)
{
    return testsupport::ReadBytes(path, std::string());
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes)
{
    return testsupport::WriteBytes(path, bytes);
}

std::wstring Utf8ToWide(const std::string& text)
{
    std::wstring wide(text.size(), L'\0');
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), &wide[0], int(wide.size()));
    wide.resize(size_t(n > 0 ? n : 0));
    return wide;
}

std::string WideToUtf8(const std::wstring& text)
{
    std::string narrow(text.size() * 3, '\0');
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), &narrow[0], int(narrow.size()),
                                      nullptr, nullptr);
    narrow.resize(size_t(n > 0 ? n : 0));
    return narrow;
}

static void ListInto(const std::wstring& root, const std::wstring& relative, std::vector<std::wstring>& out)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((root + relative + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out.push_back(relative + name + L"\\");
            ListInto(root, relative + name + L"\\", out);
        } else {
            out.push_back(relative + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::vector<std::wstring> ListTree(const std::wstring& root)
{
    std::vector<std::wstring> out;
    std::wstring base = root;
    if (!base.empty() && base.back() != L'\\')
        base += L'\\';
    ListInto(base, L"", out);
    std::sort(out.begin(), out.end());
    return out;
}

void DeleteTree(const std::wstring& path)
{
    std::wstring base = path;
    if (!base.empty() && base.back() == L'\\')
        base.pop_back();
    testsupport::ScratchFolder::RemoveTree(base);
}

Plugin::Plugin() : m_module(LoadLibraryW(PluginPath().c_str())), m_create(nullptr)
{
    if (m_module)
        m_create = reinterpret_cast<CreateObjectFunc>(
            reinterpret_cast<void*>(GetProcAddress(m_module, "CreateObject")));
}

Plugin::~Plugin()
{
    if (m_module)
        FreeLibrary(m_module);
}

IInArchive* Plugin::NewHandler() const
{
    void* object = nullptr;
    if (!m_create || m_create(&CLSID_CFormat7z, &IID_IInArchive, &object) != S_OK)
        return nullptr;
    return static_cast<IInArchive*>(object);
}

HRESULT STDMETHODCALLTYPE MemoryInStream::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ISequentialInStream) &&
        !IsEqualGUID(iid, IID_IInStream))
        return E_NOINTERFACE;
    *object = static_cast<IInStream*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryInStream::Read(void* data, UINT32 size, UINT32* processed)
{
    const UINT64 left = m_pos < m_bytes.size() ? m_bytes.size() - m_pos : 0;
    const UINT32 n = UINT32(std::min<UINT64>(size, left));
    memcpy(data, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (processed)
        *processed = n;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryInStream::Seek(INT64 offset, UINT32 origin, UINT64* newPosition)
{
    INT64 base = origin == STREAM_SEEK_SET ? 0 : origin == STREAM_SEEK_CUR ? INT64(m_pos) : INT64(m_bytes.size());
    if (origin > STREAM_SEEK_END || base + offset < 0)
        return STG_E_INVALIDFUNCTION;
    m_pos = UINT64(base + offset);
    if (newPosition)
        *newPosition = m_pos;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryOutStream::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (!IsEqualGUID(iid, IID_IUnknown) && !IsEqualGUID(iid, IID_ISequentialOutStream))
        return E_NOINTERFACE;
    *object = static_cast<ISequentialOutStream*>(this);
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MemoryOutStream::Write(const void* data, UINT32 size, UINT32* processed)
{
    if (m_fail)
        return E_FAIL;
    m_sink->append(static_cast<const char*>(data), size);
    if (processed)
        *processed = size;
    return S_OK;
}

static HRESULT AnswerPassword(PasswordAnswer answer, BSTR* password)
{
    *password = nullptr;
    if (answer == PasswordAnswer::Refuse)
        return E_ABORT;
    *password = SysAllocString(L"SECRET");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestOpenCallback::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IArchiveOpenCallback))
        *object = static_cast<IArchiveOpenCallback*>(this);
    else if (IsEqualGUID(iid, IID_ICryptoGetTextPassword) && m_answer != PasswordAnswer::NoInterface)
        *object = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestOpenCallback::CryptoGetTextPassword(BSTR* password)
{
    m_passwordRequests++;
    return AnswerPassword(m_answer, password);
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::QueryInterface(REFIID iid, void** object)
{
    *object = nullptr;
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IProgress) ||
        IsEqualGUID(iid, IID_IArchiveExtractCallback))
        *object = static_cast<IArchiveExtractCallback*>(this);
    else if (IsEqualGUID(iid, IID_ICryptoGetTextPassword) && m_answer != PasswordAnswer::NoInterface)
        *object = static_cast<ICryptoGetTextPassword*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::SetTotal(UINT64 total)
{
    m_total = total;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::SetCompleted(const UINT64* completed)
{
    if (completed)
        m_completed = *completed;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::GetStream(UINT32 index, ISequentialOutStream** out, INT32 askMode)
{
    if (!m_items.empty() && m_items.back().result < 0)
        m_sequenceError = true;
    m_items.emplace_back();
    m_items.back().index = index;
    m_items.back().streamAskMode = askMode;
    *out = nullptr;
    if (askMode == NArchive::NExtract::NAskMode::kExtract)
        *out = new MemoryOutStream(&m_items.back().data, m_failWrites);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::PrepareOperation(INT32 askMode)
{
    if (m_items.empty() || m_items.back().preparedMode >= 0)
        m_sequenceError = true;
    else
        m_items.back().preparedMode = askMode;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::SetOperationResult(INT32 result)
{
    if (m_items.empty() || m_items.back().preparedMode < 0 || m_items.back().result >= 0)
        m_sequenceError = true;
    else
        m_items.back().result = result;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TestExtractCallback::CryptoGetTextPassword(BSTR* password)
{
    m_passwordRequests++;
    return AnswerPassword(m_answer, password);
}

IInArchive* OpenBytes(const Plugin& plugin, const std::string& bytes, HRESULT* hr, PasswordAnswer answer)
{
    IInArchive* archive = plugin.NewHandler();
    if (!archive) {
        *hr = E_FAIL;
        return nullptr;
    }
    MemoryInStream* stream = new MemoryInStream(bytes);
    TestOpenCallback* callback = new TestOpenCallback(answer);
    *hr = archive->Open(stream, nullptr, callback);
    stream->Release();
    callback->Release();
    return archive;
}

std::wstring ItemPath(IInArchive* archive, UINT32 index)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    std::wstring path;
    if (archive->GetProperty(index, kpidPath, &v) == S_OK && v.vt == VT_BSTR)
        path = v.bstrVal;
    PropVariantClear(&v);
    return path;
}

bool ItemIsDir(IInArchive* archive, UINT32 index)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    const bool dir = archive->GetProperty(index, kpidIsDir, &v) == S_OK && v.vt == VT_BOOL && v.boolVal;
    PropVariantClear(&v);
    return dir;
}

VARTYPE ItemPropType(IInArchive* archive, UINT32 index, PROPID id)
{
    PROPVARIANT v;
    PropVariantInit(&v);
    VARTYPE vt = VT_ILLEGAL;
    if (archive->GetProperty(index, id, &v) == S_OK)
        vt = v.vt;
    PropVariantClear(&v);
    return vt;
}

}  // namespace sztest
