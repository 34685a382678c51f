#include "bootstore/Store.h"

#include "simmachine/Text.h"

#include <wctype.h>

namespace bootstore
{
namespace
{
const char kHeader[] = "QUORVAN-BOOT-STORE 1";

class FileHandle
{
public:
    explicit FileHandle(HANDLE h) : m_h(h) {}
    ~FileHandle()
    {
        if (m_h != INVALID_HANDLE_VALUE)
            CloseHandle(m_h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return m_h; }
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_h;
};

std::wstring SystemText(DWORD code)
{
    wchar_t* text = NULL;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             NULL, code, 0, reinterpret_cast<wchar_t*>(&text), 0, NULL);
    std::wstring result = n > 0 && text != NULL ? std::wstring(text, n) : L"error " + std::to_wstring(code);
    if (text != NULL)
        LocalFree(text);
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
        result.pop_back();
    return result;
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes, std::wstring& error)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL));
    DWORD written = 0;
    if (!file.Valid() || !WriteFile(file.Get(), bytes.data(), (DWORD)bytes.size(), &written, NULL) ||
        written != bytes.size() || !FlushFileBuffers(file.Get()))
    {
        error = SystemText(GetLastError());
        return false;
    }
    return true;
}

bool IsHexGuid(const std::wstring& text)
{
    GUID guid;
    return text.size() == 38 && text.front() == L'{' && text.back() == L'}' && simmachine::ParseGuid(text, guid);
}
} // namespace

const std::wstring* Object::Find(const std::wstring& name) const
{
    for (const Element& e : elements)
        if (e.name == name)
            return &e.value;
    return NULL;
}

void Object::Set(const std::wstring& name, const std::wstring& value)
{
    for (Element& e : elements)
        if (e.name == name)
        {
            e.value = value;
            return;
        }
    elements.push_back({name, value});
}

bool Object::Remove(const std::wstring& name)
{
    for (size_t i = 0; i < elements.size(); ++i)
        if (elements[i].name == name)
        {
            elements.erase(elements.begin() + i);
            return true;
        }
    return false;
}

std::wstring NormaliseId(const std::wstring& text)
{
    if (simmachine::EqualsNoCase(text, kBootManagerId))
        return kBootManagerId;
    if (!IsHexGuid(text))
        return std::wstring();
    std::wstring id = text;
    for (wchar_t& c : id)
        c = (wchar_t)towupper(c);
    return id;
}

std::vector<std::wstring> SplitList(const std::wstring& value)
{
    std::vector<std::wstring> ids;
    size_t start = 0;
    while (start < value.size())
    {
        size_t end = value.find(L' ', start);
        if (end == std::wstring::npos)
            end = value.size();
        if (end > start)
            ids.push_back(value.substr(start, end - start));
        start = end + 1;
    }
    return ids;
}

std::wstring JoinList(const std::vector<std::wstring>& ids)
{
    std::wstring value;
    for (const std::wstring& id : ids)
    {
        if (!value.empty())
            value += L' ';
        value += id;
    }
    return value;
}

Object* Store::Find(const std::wstring& id)
{
    for (Object& o : objects)
        if (o.id == id)
            return &o;
    return NULL;
}

const Object* Store::Find(const std::wstring& id) const
{
    for (const Object& o : objects)
        if (o.id == id)
            return &o;
    return NULL;
}

Object& Store::Add(const std::wstring& id)
{
    objects.push_back(Object{id, {}});
    return objects.back();
}

bool Store::Remove(const std::wstring& id)
{
    for (size_t i = 0; i < objects.size(); ++i)
        if (objects[i].id == id)
        {
            objects.erase(objects.begin() + i);
            return true;
        }
    return false;
}

bool Store::Parse(const std::string& utf8, std::wstring& error)
{
    objects.clear();
    size_t pos = 0;
    int lineNumber = 0;
    bool sawHeader = false;
    while (pos < utf8.size())
    {
        size_t end = utf8.find('\n', pos);
        if (end == std::string::npos)
            end = utf8.size();
        std::string line = utf8.substr(pos, end - pos);
        pos = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!sawHeader)
        {
            if (line != kHeader)
            {
                error = L"not a boot store of this tool";
                return false;
            }
            sawHeader = true;
            continue;
        }
        if (line.empty())
            continue;
        std::wstring text = simmachine::Utf8ToWide(line);
        if (text.front() == L'[')
        {
            std::wstring id = text.back() == L']' ? NormaliseId(text.substr(1, text.size() - 2)) : std::wstring();
            if (id.empty() || Find(id) != NULL)
            {
                error = L"line " + std::to_wstring(lineNumber) + L": bad or repeated object identifier";
                return false;
            }
            Add(id);
            continue;
        }
        size_t equals = text.find(L'=');
        if (objects.empty() || equals == 0 || equals == std::wstring::npos)
        {
            error = L"line " + std::to_wstring(lineNumber) + L": not an element of an object";
            return false;
        }
        objects.back().elements.push_back({text.substr(0, equals), text.substr(equals + 1)});
    }
    if (!sawHeader)
    {
        error = L"not a boot store of this tool";
        return false;
    }
    return true;
}

std::string Store::Text() const
{
    std::string text = std::string(kHeader) + "\n";
    for (const Object& o : objects)
    {
        text += "[" + simmachine::WideToUtf8(o.id) + "]\n";
        for (const Element& e : o.elements)
            text += simmachine::WideToUtf8(e.name) + "=" + simmachine::WideToUtf8(e.value) + "\n";
    }
    return text;
}

LoadResult Store::Load(const std::wstring& path, std::wstring& error)
{
    FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL));
    if (!file.Valid())
    {
        DWORD code = GetLastError();
        error = SystemText(code);
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE
                   ? LoadResult::Missing
                   : LoadResult::Unreadable;
    }
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(file.Get(), &size) || size.QuadPart > 16 * 1024 * 1024)
    {
        error = L"the store is too large";
        return LoadResult::NotAStore;
    }
    std::string bytes((size_t)size.QuadPart, '\0');
    DWORD read = 0;
    if (!bytes.empty() && (!ReadFile(file.Get(), &bytes[0], (DWORD)bytes.size(), &read, NULL) || read != bytes.size()))
    {
        error = SystemText(GetLastError());
        return LoadResult::Unreadable;
    }
    return Parse(bytes, error) ? LoadResult::Ok : LoadResult::NotAStore;
}

bool Store::Save(const std::wstring& path, std::wstring& error) const
{
    const std::wstring temp = path + L".qvtmp";
    if (!WriteWholeFile(temp, Text(), error))
    {
        DeleteFileW(temp.c_str());
        return false;
    }
    // The store may carry the system and hidden attributes a replace refuses.
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    bool moved = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    if (!moved)
    {
        error = SystemText(GetLastError());
        DeleteFileW(temp.c_str());
    }
    if (attributes != INVALID_FILE_ATTRIBUTES)
        SetFileAttributesW(path.c_str(), attributes);
    return moved;
}
} // namespace bootstore
