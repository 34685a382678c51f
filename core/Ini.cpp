#include "core/Ini.h"

#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>

#include <vector>

#include "core/HexRc4.h"
#include "core/Literal.h"
#include "core/TextEncoding.h"
#include "framework/TextConvert.h"
#include "framework/WinApp.h"

namespace
{
const int kValueChars = 1024;

CString ModuleFileName()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;)
    {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return CString();
        if (n < buffer.size())
            return CString(buffer.data(), static_cast<int>(n));
        buffer.resize(buffer.size() * 2);
    }
}

// The current folder without trailing separators, then one separator.
CString CurrentFolderBase()
{
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::vector<wchar_t> buffer(needed + 1);
    DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n >= buffer.size())
        n = 0;
    while (n > 0 && (buffer[n - 1] == L'\\' || buffer[n - 1] == L'/'))
        --n;
    CString base(buffer.data(), static_cast<int>(n));
    base += LW(L"\\");
    return base;
}

// Drive ("C:" or empty) and folder (up to and including the last separator).
void SplitDriveFolder(const CString& path, CString& drive, CString& folder, CString& name)
{
    const wchar_t* p = path.GetString();
    const int length = path.GetLength();
    int start = 0;
    drive.Empty();
    if (length >= 2 && p[1] == L':')
    {
        drive = CString(p, 2);
        start = 2;
    }
    int lastSeparator = start - 1;
    for (int i = start; i < length; ++i)
        if (p[i] == L'\\' || p[i] == L'/')
            lastSeparator = i;
    folder = CString(p + start, lastSeparator + 1 - start);
    name = CString(p + lastSeparator + 1, length - lastSeparator - 1);
}

bool HasUnicodeMark(const CString& path)
{
    const int code = DetectTextEncoding(path.GetString());
    return code == kTextUtf8Bom || code == kTextUtf16Le || code == kTextUtf16Be;
}

int LeadingDecimal(const wchar_t* text)
{
    const long value = wcstol(text, nullptr, 10);
    return static_cast<int>(value);
}
} // namespace

CIni::CIni(const CString& path)
    : m_bRelativeToModule(TRUE), m_strPath(path), m_bEntryKeyMode(FALSE), m_bUtf8(FALSE)
{
    m_szValue[0] = L'\0';
    if (m_strPath.IsEmpty())
    {
        CString drive, folder, name;
        SplitDriveFolder(ModuleFileName(), drive, folder, name);
        const int dot = name.ReverseFind(L'.');
        if (dot >= 0)
            name = name.Left(dot);
        if (m_bRelativeToModule)
            m_strPath = drive + folder + name + LW(L".ini");
        else
            m_strPath = CurrentFolderBase() + name + LW(L".ini");
    }
    MakeIniPathAbsolute(m_strPath, m_bRelativeToModule);
    if (const CWinApp* app = AfxGetApp())
        m_strSection = app->m_strAppName;
    m_strSectionPlain = m_strSection;
}

CIni::~CIni()
{
}

void CIni::SetSection(const CString& section)
{
    m_strSectionPlain = section;
    m_strSection = m_bEntryKeyMode ? EncryptStringHex(section, m_strEntryKey) : section;
}

void CIni::SetEntryKey(const CString& key)
{
    if (key.IsEmpty())
        return;
    m_strEntryKey = key;
    m_bEntryKeyMode = TRUE;
}

CString CIni::ReadWide(const wchar_t* key, const wchar_t* defaultValue) const
{
    // A null key would list the section's keys instead.
    if (!key)
        return CString(defaultValue ? defaultValue : L"");
    wchar_t buffer[kValueChars];
    buffer[0] = L'\0';
    GetPrivateProfileStringW(m_strSection.GetString(), key, defaultValue ? defaultValue : L"", buffer, kValueChars,
                             m_strPath.GetString());
    buffer[kValueChars - 1] = L'\0';
    return CString(buffer);
}

CString CIni::ReadUtf8(const wchar_t* key, const wchar_t* defaultValue) const
{
    if (!key)
        return CString(defaultValue ? defaultValue : L"");
    const CStringA path = ToAnsi(m_strPath);
    const CStringA section = ToAnsi(m_strSection);
    const CStringA name = ToAnsi(CString(key));
    const CStringA fallback = ToAnsi(CString(defaultValue));
    char buffer[kValueChars];
    buffer[0] = '\0';
    GetPrivateProfileStringA(section, name, fallback, buffer, kValueChars, path);
    buffer[kValueChars - 1] = '\0';

    const CStringA bytes(buffer);
    bool ascii = true;
    for (const char* p = buffer; *p && ascii; ++p)
        ascii = static_cast<unsigned char>(*p) < 0x80;
    // A profile reader that honours the file's Unicode mark hands the 8-bit
    // caller the ANSI conversion, with '?' for what it cannot show; its wide
    // reader has the real text then.
    if (ascii && HasUnicodeMark(m_strPath))
        return ReadWide(key, defaultValue);
    return CStringFromUtf8(bytes);
}

CString CIni::ReadEncoded(const CString& key, bool allowUtf8) const
{
    const CString storedKey = EncryptStringHex(key, m_strEntryKey);
    if (storedKey.IsEmpty())
        return CString();
    const CString raw = allowUtf8 && m_bUtf8 ? ReadUtf8(storedKey.GetString(), L"") : ReadWide(storedKey.GetString(), L"");
    if (raw.IsEmpty())
        return CString();
    return DecryptStringHex(raw, m_strEntryKey);
}

CString CIni::GetString(const CString& key, const wchar_t* defaultValue)
{
    if (m_bEntryKeyMode)
    {
        const CString value = ReadEncoded(key, true);
        return value.IsEmpty() ? CString(defaultValue ? defaultValue : L"") : value;
    }
    return m_bUtf8 ? ReadUtf8(key.GetString(), defaultValue) : ReadWide(key.GetString(), defaultValue);
}

int CIni::GetInt(const wchar_t* key, int defaultValue)
{
    if (m_bEntryKeyMode)
    {
        const CString value = ReadEncoded(CString(key ? key : L""), false);
        return value.IsEmpty() ? defaultValue : LeadingDecimal(value.GetString());
    }
    wchar_t fallback[260];
    _snwprintf(fallback, 259, LW(L"%d"), defaultValue);
    fallback[259] = L'\0';
    const CString value = ReadWide(key, fallback);
    wcsncpy(m_szValue, value.GetString(), kValueChars - 1);
    m_szValue[kValueChars - 1] = L'\0';
    return LeadingDecimal(m_szValue);
}

CString CIni::ReadString(const wchar_t* key, const wchar_t* defaultValue)
{
    const CString value = ReadWide(key, defaultValue ? defaultValue : L"");
    wcsncpy(m_szValue, value.GetString(), kValueChars - 1);
    m_szValue[kValueChars - 1] = L'\0';
    return value;
}

BOOL CIni::WriteString(const wchar_t* key, const wchar_t* value)
{
    return WritePrivateProfileStringW(m_strSection.GetString(), key, value, m_strPath.GetString());
}

void MakeIniPathAbsolute(CString& path, BOOL relativeToModule)
{
    CString drive, folder, name;
    SplitDriveFolder(path, drive, folder, name);
    if (!drive.IsEmpty())
        return;
    const CString base = relativeToModule ? ModuleFileName() : CurrentFolderBase();
    SplitDriveFolder(base, drive, folder, name);
    path = drive + folder + path;
}
