// The default value of a key under HKEY_CLASSES_ROOT set (or the key
// removed) for one test; what was there before comes back afterwards. The
// tests that use it share the classes_root_htm resource lock.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport
{

class ClassesRootValue
{
public:
    // A null value removes the key and everything under it.
    ClassesRootValue(const std::wstring& key, const std::wstring* value) : m_key(key)
    {
        HKEY h;
        if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_QUERY_VALUE, &h) == ERROR_SUCCESS)
        {
            m_existed = true;
            wchar_t old[512] = {};
            DWORD size = sizeof(old) - sizeof(wchar_t);
            m_hadValue = RegQueryValueExW(h, NULL, NULL, NULL, (BYTE*)old, &size) == ERROR_SUCCESS;
            m_old = old;
            RegCloseKey(h);
        }
        if (value != nullptr)
            Set(*value);
        else
            RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    }
    ClassesRootValue(const std::wstring& key, const std::wstring& value) : ClassesRootValue(key, &value) {}
    ~ClassesRootValue()
    {
        if (!m_existed)
            RegDeleteTreeW(HKEY_CLASSES_ROOT, m_key.c_str());
        else if (m_hadValue)
            Set(m_old);
    }
    ClassesRootValue(const ClassesRootValue&) = delete;
    ClassesRootValue& operator=(const ClassesRootValue&) = delete;

private:
    void Set(const std::wstring& value)
    {
        HKEY h;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, m_key.c_str(), 0, NULL, 0, KEY_SET_VALUE, NULL, &h, NULL) ==
            ERROR_SUCCESS)
        {
            RegSetValueExW(h, NULL, 0, REG_SZ, (const BYTE*)value.c_str(),
                           (DWORD)((value.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(h);
        }
    }

    std::wstring m_key;
    bool m_existed = false;
    bool m_hadValue = false;
    std::wstring m_old;
};

}  // namespace testsupport
