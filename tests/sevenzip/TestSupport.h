#pragma once

// Shared pieces of the plug-in and client tests: where the fixtures and the
// plug-in are, scratch folders, and in-memory streams and callbacks.

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "sevenzip/ArchiveInterfaces.h"
#include "tests/support/TestFiles.h"

namespace sztest
{

// A Unix path of the build as Wine sees it (drive Z:).
std::wstring WinPath(const char* unixPath);
std::wstring FixturePath(const std::wstring& name);     // an archive or src\... below the fixtures
std::wstring PluginPath();
std::string ReadWholeFile(const std::wstring& path);
bool WriteWholeFile(const std::wstring& path, const std::string& bytes);
std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Every file and folder below root, as relative paths (folders end in '\').
std::vector<std::wstring> ListTree(const std::wstring& root);

// A fresh folder under the temporary folder, removed with its contents.
class ScratchDir
{
public:
    ScratchDir() : m_folder(L"sztest-"), m_path(m_folder.Path() + L"\\") {}
    const std::wstring& Path() const { return m_path; }     // ends with '\'

private:
    testsupport::ScratchFolder m_folder;
    std::wstring m_path;
};
void DeleteTree(const std::wstring& path);

// The plug-in library and its 7z handler.
class Plugin
{
public:
    Plugin();
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;
    bool Loaded() const { return m_create != nullptr; }
    CreateObjectFunc Create() const { return m_create; }
    IInArchive* NewHandler() const;     // one reference, or null

private:
    HMODULE m_module;
    CreateObjectFunc m_create;
};

// Holds one reference.
template <typename T>
class ComRef
{
public:
    explicit ComRef(T* p = nullptr) : m_p(p) {}
    ~ComRef()
    {
        if (m_p)
            m_p->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* operator->() const { return m_p; }
    T* get() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p;
};

// Standard CRC-32, for tests that rewrite headers.
uint32_t Crc32(const void* data, size_t size);

// Shared reference-count plumbing of the test objects.
template <typename Base>
class RefCounted : public Base
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(InterlockedIncrement(&m_refs)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return ULONG(refs);
    }

protected:
    virtual ~RefCounted() = default;

private:
    LONG m_refs = 1;
};

// A stream over bytes with the ordinary contract: a read near the end gives
// what is left.
class MemoryInStream final : public RefCounted<IInStream>
{
public:
    explicit MemoryInStream(std::string bytes) : m_bytes(std::move(bytes)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE Read(void* data, UINT32 size, UINT32* processed) override;
    HRESULT STDMETHODCALLTYPE Seek(INT64 offset, UINT32 origin, UINT64* newPosition) override;

private:
    std::string m_bytes;
    UINT64 m_pos = 0;
};

class MemoryOutStream final : public RefCounted<ISequentialOutStream>
{
public:
    explicit MemoryOutStream(std::string* sink, bool fail = false) : m_sink(sink), m_fail(fail) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    HRESULT STDMETHODCALLTYPE Write(const void* data, UINT32 size, UINT32* processed) override;

private:
    std::string* m_sink;
    bool m_fail;
};

// How a test callback answers a password request.
enum class PasswordAnswer
{
    NoInterface,    // the callback does not offer ICryptoGetTextPassword
    Refuse,         // it offers it and returns E_ABORT
    Give,           // it returns "SECRET"
};

class TestOpenCallback final : public RefCounted<IArchiveOpenCallback>, public ICryptoGetTextPassword
{
public:
    explicit TestOpenCallback(PasswordAnswer answer) : m_answer(answer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return RefCounted::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return RefCounted::Release(); }
    HRESULT STDMETHODCALLTYPE SetTotal(const UINT64*, const UINT64*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64*, const UINT64*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;
    int m_passwordRequests = 0;

private:
    PasswordAnswer m_answer;
};

// Records what the handler did with every item.
struct ItemRecord
{
    UINT32 index = 0;
    INT32 streamAskMode = -1;   // the mode GetStream was asked in
    INT32 preparedMode = -1;
    INT32 result = -1;
    std::string data;
};

class TestExtractCallback final : public RefCounted<IArchiveExtractCallback>, public ICryptoGetTextPassword
{
public:
    explicit TestExtractCallback(PasswordAnswer answer = PasswordAnswer::NoInterface) : m_answer(answer) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return RefCounted::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return RefCounted::Release(); }
    HRESULT STDMETHODCALLTYPE SetTotal(UINT64 total) override;
    HRESULT STDMETHODCALLTYPE SetCompleted(const UINT64* completed) override;
    HRESULT STDMETHODCALLTYPE GetStream(UINT32 index, ISequentialOutStream** out, INT32 askMode) override;
    HRESULT STDMETHODCALLTYPE PrepareOperation(INT32 askMode) override;
    HRESULT STDMETHODCALLTYPE SetOperationResult(INT32 result) override;
    HRESULT STDMETHODCALLTYPE CryptoGetTextPassword(BSTR* password) override;

    std::deque<ItemRecord> m_items;    // a deque: item sinks stay put
    bool m_failWrites = false;          // streams refuse every write with E_FAIL
    UINT64 m_total = 0;
    UINT64 m_completed = 0;
    int m_passwordRequests = 0;
    bool m_sequenceError = false;   // calls out of the published order

private:
    PasswordAnswer m_answer;
};

// Opens bytes as an archive with a fresh handler; hr receives Open's result.
IInArchive* OpenBytes(const Plugin& plugin, const std::string& bytes, HRESULT* hr,
                      PasswordAnswer answer = PasswordAnswer::NoInterface);

// Item property helpers; empty text / false / 0 when the property is missing.
std::wstring ItemPath(IInArchive* archive, UINT32 index);
bool ItemIsDir(IInArchive* archive, UINT32 index);
VARTYPE ItemPropType(IInArchive* archive, UINT32 index, PROPID id);

}  // namespace sztest
