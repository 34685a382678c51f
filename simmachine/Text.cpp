#include "simmachine/Text.h"

#include <stdio.h>
#include <wctype.h>

namespace simmachine
{
std::wstring Utf8ToWide(const std::string& text)
{
    if (text.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0);
    std::wstring out((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n);
    return out;
}

std::string WideToUtf8(const std::wstring& text)
{
    if (text.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), NULL, 0, NULL, NULL);
    std::string out((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &out[0], n, NULL, NULL);
    return out;
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = (wchar_t)towlower(c);
    return text;
}

bool EqualsNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() && Lower(a) == Lower(b);
}

bool StartsWithNoCase(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

std::wstring GuidText(const GUID& g)
{
    wchar_t text[40];
    _snwprintf(text, 40, L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", (unsigned long)g.Data1,
               g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5],
               g.Data4[6], g.Data4[7]);
    text[39] = 0;
    return text;
}

bool ParseGuid(const std::wstring& input, GUID& guid)
{
    std::wstring text = input;
    if (text.size() == 38 && text.front() == L'{' && text.back() == L'}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return false;
    std::wstring hex;
    for (size_t i = 0; i < text.size(); ++i)
    {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash != (text[i] == L'-'))
            return false;
        if (!dash)
        {
            if (!iswxdigit(text[i]))
                return false;
            hex += text[i];
        }
    }
    auto field = [&](size_t at, size_t digits) { return wcstoul(hex.substr(at, digits).c_str(), NULL, 16); };
    guid.Data1 = field(0, 8);
    guid.Data2 = (USHORT)field(8, 4);
    guid.Data3 = (USHORT)field(12, 4);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = (BYTE)field(16 + 2 * i, 2);
    return true;
}

DWORD HashText(const std::wstring& text)
{
    DWORD hash = 2166136261u;
    for (wchar_t c : text)
    {
        hash ^= (DWORD)c;
        hash *= 16777619u;
    }
    return hash;
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& relative)
{
    std::wstring tail = relative;
    for (wchar_t& c : tail)
        if (c == L'/')
            c = L'\\';
    if (folder.empty())
        return tail;
    if (folder.back() == L'\\')
        return folder + tail;
    return folder + L"\\" + tail;
}

std::wstring FolderOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool MakeFolders(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::wstring parent = FolderOf(path);
    if (!parent.empty() && parent != path && parent.back() != L':')
        MakeFolders(parent);
    CreateDirectoryW(path.c_str(), NULL);
    attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
}
