#include "packer/Container.h"

#include "simmachine/Text.h"

#include <algorithm>
#include <memory>

namespace qvpack
{
namespace
{
const char kMagic[4] = {'Q', 'V', 'P', 'K'};
constexpr DWORD kVersion = 1;
constexpr DWORD kChunk = 1 << 20;

class File
{
public:
    File(const std::wstring& path, bool write)
        : m_h(CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, NULL,
                          write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL))
    {
    }
    ~File()
    {
        if (Ok())
            CloseHandle(m_h);
    }
    bool Ok() const { return m_h != INVALID_HANDLE_VALUE; }
    bool Put(const void* data, DWORD size)
    {
        DWORD done = 0;
        return WriteFile(m_h, data, size, &done, NULL) && done == size;
    }
    bool Get(void* data, DWORD size)
    {
        DWORD done = 0;
        return ReadFile(m_h, data, size, &done, NULL) && done == size;
    }
    bool Seek(ULONGLONG at)
    {
        LARGE_INTEGER to;
        to.QuadPart = (LONGLONG)at;
        return SetFilePointerEx(m_h, to, NULL, FILE_BEGIN);
    }
    ULONGLONG Size() const
    {
        LARGE_INTEGER size{};
        GetFileSizeEx(m_h, &size);
        return (ULONGLONG)size.QuadPart;
    }
    void Close()
    {
        if (Ok())
            CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
    }

private:
    HANDLE m_h;
};

struct Found
{
    std::wstring relative;
    std::wstring full;
    DWORD attributes;
};

bool ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<Found>& out)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    std::vector<std::pair<std::wstring, DWORD>> names;
    do
    {
        std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back({name, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    for (const auto& n : names)
    {
        std::wstring rel = prefix.empty() ? n.first : prefix + L"\\" + n.first;
        if (n.second & FILE_ATTRIBUTE_DIRECTORY)
        {
            if (!ListFiles(folder + L"\\" + n.first, rel, out))
                return false;
        }
        else
            out.push_back({rel, folder + L"\\" + n.first, n.second});
    }
    return true;
}

bool PutU32(File& f, DWORD v) { return f.Put(&v, 4); }

bool PutText(File& f, const std::wstring& text)
{
    std::string bytes = simmachine::WideToUtf8(text);
    return PutU32(f, (DWORD)bytes.size()) && (bytes.empty() || f.Put(bytes.data(), (DWORD)bytes.size()));
}

bool MakeFolders(const std::wstring& path)
{
    for (size_t at = path.find(L'\\', 3); at != std::wstring::npos; at = path.find(L'\\', at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), NULL);
    return true;
}
}

bool SafeRelativePath(const std::wstring& path)
{
    if (path.empty() || path[0] == L'\\' || path[0] == L'/' || path.find(L':') != std::wstring::npos)
        return false;
    size_t start = 0;
    while (start <= path.size())
    {
        size_t end = path.find_first_of(L"\\/", start);
        std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (part.empty() || part == L"." || part == L"..")
            return false;
        if (end == std::wstring::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool Pack(const std::wstring& folder, const std::wstring& target, DWORD kind, const std::wstring& note,
          std::wstring& error)
{
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    {
        error = L"the folder " + folder + L" does not exist";
        return false;
    }
    std::vector<Found> files;
    if (!ListFiles(folder, L"", files))
    {
        error = L"the folder " + folder + L" cannot be read";
        return false;
    }
    std::wstring temporary = target + L".part";
    File out(temporary, true);
    if (!out.Ok())
    {
        error = L"cannot create " + temporary;
        return false;
    }
    bool ok = out.Put(kMagic, 4) && PutU32(out, kVersion) && PutU32(out, kind) && PutText(out, note) &&
              PutU32(out, (DWORD)files.size());
    std::vector<BYTE> buffer(kChunk);
    for (size_t i = 0; ok && i < files.size(); ++i)
    {
        File in(files[i].full, false);
        if (!in.Ok())
        {
            error = L"cannot read " + files[i].full;
            ok = false;
            break;
        }
        // The CRC first, so the entry's header can be written before its data.
        ULONGLONG size = in.Size();
        DWORD crc = 0;
        for (ULONGLONG left = size; ok && left > 0;)
        {
            DWORD n = (DWORD)std::min<ULONGLONG>(left, kChunk);
            ok = in.Get(buffer.data(), n);
            crc = Crc32(buffer.data(), n, crc);
            left -= n;
        }
        ok = ok && in.Seek(0) && PutText(out, files[i].relative) && out.Put(&size, 8) && PutU32(out, crc) &&
             PutU32(out, files[i].attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
        for (ULONGLONG left = size; ok && left > 0;)
        {
            DWORD n = (DWORD)std::min<ULONGLONG>(left, kChunk);
            ok = in.Get(buffer.data(), n) && out.Put(buffer.data(), n);
            left -= n;
        }
        if (!ok && error.empty())
            error = L"copying " + files[i].full + L" failed";
    }
    out.Close();
    if (ok && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    {
        error = L"cannot write " + target;
        ok = false;
    }
    if (!ok)
        DeleteFileW(temporary.c_str());
    return ok;
}

bool Read(const std::wstring& file, Contents& contents, std::wstring& error)
{
    File in(file, false);
    if (!in.Ok())
    {
        error = L"cannot open " + file;
        return false;
    }
    ULONGLONG total = in.Size(), at = 0;
    auto bad = [&](const wchar_t* what) {
        error = file + L" is not a whole container: " + what;
        return false;
    };
    auto u32 = [&](DWORD& v) {
        if (at + 4 > total || !in.Get(&v, 4))
            return false;
        at += 4;
        return true;
    };
    auto text = [&](std::wstring& out) {
        DWORD n = 0;
        if (!u32(n) || n > 32768 || at + n > total)
            return false;
        std::string bytes(n, '\0');
        if (n != 0 && !in.Get(&bytes[0], n))
            return false;
        at += n;
        out = simmachine::Utf8ToWide(bytes);
        return true;
    };
    char magic[4];
    DWORD version = 0, count = 0;
    if (total < 4 || !in.Get(magic, 4) || memcmp(magic, kMagic, 4) != 0)
        return bad(L"no container mark");
    at = 4;
    if (!u32(version) || version != kVersion || !u32(contents.kind) || !text(contents.note) || !u32(count))
        return bad(L"a damaged header");
    std::vector<BYTE> buffer(kChunk);
    contents.entries.clear();
    for (DWORD i = 0; i < count; ++i)
    {
        Entry e;
        if (!text(e.path) || !SafeRelativePath(e.path))
            return bad(L"a damaged or unsafe file name");
        if (at + 16 > total || !in.Get(&e.size, 8) || !in.Get(&e.crc, 4) || !in.Get(&e.attributes, 4))
            return bad(L"a damaged file entry");
        at += 16;
        if (e.size > total - at)
            return bad(L"it ends inside a file");
        e.dataOffset = at;
        DWORD crc = 0;
        for (ULONGLONG left = e.size; left > 0;)
        {
            DWORD n = (DWORD)std::min<ULONGLONG>(left, kChunk);
            if (!in.Get(buffer.data(), n))
                return bad(L"a read failed");
            crc = Crc32(buffer.data(), n, crc);
            left -= n;
        }
        at += e.size;
        if (crc != e.crc)
            return bad(L"a file's check sum does not match");
        contents.entries.push_back(e);
    }
    if (at != total)
        return bad(L"bytes after its last file");
    return true;
}

bool Unpack(const std::wstring& file, const std::wstring& folder, std::wstring& error)
{
    Contents contents;
    if (!Read(file, contents, error))
        return false;
    File in(file, false);
    std::vector<std::wstring> written;
    std::vector<BYTE> buffer(kChunk);
    bool ok = in.Ok();
    for (const Entry& e : contents.entries)
    {
        std::wstring path = folder + L"\\" + e.path;
        MakeFolders(path);
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        File out(path, true);
        if (!out.Ok() || !in.Seek(e.dataOffset))
        {
            error = L"cannot write " + path;
            ok = false;
            break;
        }
        written.push_back(path);
        for (ULONGLONG left = e.size; ok && left > 0;)
        {
            DWORD n = (DWORD)std::min<ULONGLONG>(left, kChunk);
            ok = in.Get(buffer.data(), n) && out.Put(buffer.data(), n);
            left -= n;
        }
        out.Close();
        if (!ok)
        {
            error = L"writing " + path + L" failed";
            break;
        }
        if (e.attributes != 0)
            SetFileAttributesW(path.c_str(), e.attributes);
    }
    if (!ok)
        for (const std::wstring& p : written)
        {
            SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(p.c_str());
        }
    return ok;
}
}
