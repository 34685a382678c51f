#pragma once

#include <windows.h>

#include "framework/String.h"

// One INI file through the system's private-profile functions. In entry-key
// mode section names, key names and values are stored hex-RC4 encoded, so the
// file shows none of them in plain text. Every read goes to the file.
class CIni
{
public:
    explicit CIni(const CString& path);
    virtual ~CIni();

    void SetSection(const CString& section);
    // A non-empty key turns entry-key mode on for good; an empty one does nothing.
    void SetEntryKey(const CString& key);

    // Decoded in entry-key mode; the default when the key is missing or its
    // value does not decode to a non-empty text.
    CString GetString(const CString& key, const wchar_t* defaultValue);
    int GetInt(const wchar_t* key, int defaultValue);
    // The stored value as it stands, no decoding.
    CString ReadString(const wchar_t* key, const wchar_t* defaultValue);
    // Writes key and value as given: in entry-key mode callers encode both.
    BOOL WriteString(const wchar_t* key, const wchar_t* value);

    BOOL m_bRelativeToModule;
    wchar_t m_szValue[1024];
    CString m_strPath;
    CString m_strSection;
    CString m_strSectionPlain;
    CString m_strEntryKey;
    BOOL m_bEntryKeyMode;
    BOOL m_bUtf8;

private:
    CString ReadWide(const wchar_t* key, const wchar_t* defaultValue) const;
    CString ReadUtf8(const wchar_t* key, const wchar_t* defaultValue) const;
    CString ReadEncoded(const CString& key, bool allowUtf8) const;
};

// Completes a path without a drive with the program's drive and folder
// (relativeToModule) or the current folder.
void MakeIniPathAbsolute(CString& path, BOOL relativeToModule);
