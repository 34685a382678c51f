// An environment variable of this process (and so of the programs it starts)
// for one test's life.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport
{

class ScopedVariable
{
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : m_name(name)
    {
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(m_name, nullptr); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const wchar_t* m_name;
};

}  // namespace testsupport
