#include "core/MyLog.h"

#include "core/Literal.h"

#include <stdio.h>
#include <string.h>
#include <time.h>
#include <wchar.h>

#include <string>
#include <vector>

namespace
{
// Holds a critical section for one scope; the logger's lock is re-entrant, so
// OpenLogFile may log its own error while SetOutputs holds it.
class LockScope
{
public:
    explicit LockScope(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~LockScope() { LeaveCriticalSection(&m_cs); }
    LockScope(const LockScope&) = delete;
    LockScope& operator=(const LockScope&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};
}

MyLog::MyLog()
    : m_bFileOn(0), m_bDebuggerOn(1), m_bConsoleOn(0), m_nLevel(1), m_nOutputs(OutputDebugger),
      m_nFormatFlags(0), m_hFile(NULL), m_pszPath(NULL), m_bAppend(0), m_tLastStamp(0)
{
    InitializeCriticalSection(&m_lock);
}

MyLog::~MyLog()
{
    CloseLogFile();
    free(m_pszPath);
    m_pszPath = NULL;
    DeleteCriticalSection(&m_lock);
}

void MyLog::CloseLogFile()
{
    if (m_hFile != NULL)
    {
        CloseHandle(m_hFile);
        m_hFile = NULL;
    }
}

void MyLog::Log(int level, const wchar_t* format, ...)
{
    if (level > m_nLevel)
        return;
    va_list args;
    va_start(args, format);
    {
        LockScope lock(m_lock);
        FormatLine(format, args);
    }
    va_end(args);
}

void MyLog::SetOutputs(int mask)
{
    LockScope lock(m_lock);
    m_nOutputs = mask;
    m_bDebuggerOn = (mask & OutputDebugger) ? 1 : 0;

    if (!(mask & OutputFile))
    {
        CloseLogFile();
        m_bFileOn = 0;
    }
    else if (!m_bFileOn)
    {
        OpenLogFile();
    }

    if (mask & OutputConsole)
    {
        if (!m_bConsoleOn)
            AllocConsole();
        m_bConsoleOn = 1;
    }
    else
    {
        m_bConsoleOn = 0;
    }
}

void MyLog::SetLogFile(const wchar_t* path, bool append)
{
    LockScope lock(m_lock);
    CloseLogFile();
    free(m_pszPath);
    m_pszPath = path ? _wcsdup(path) : NULL;
    m_bAppend = append ? 1 : 0;
    if (m_bFileOn)
        OpenLogFile();
}

void MyLog::OpenLogFile()
{
    LockScope lock(m_lock);
    CloseLogFile();
    if (m_pszPath == NULL || m_pszPath[0] == L'\0')
    {
        m_bFileOn = 0;
        m_bDebuggerOn = 1;
        Log(0, LW(L"MyLog: no log file path is set\n"));
        return;
    }

    m_bFileOn = 1;
    m_tLastStamp = 0;

    if (!m_bAppend)
    {
        std::wstring backup = m_pszPath;
        backup += LW(L".bak");
        DeleteFileW(backup.c_str());
        MoveFileW(m_pszPath, backup.c_str());
    }

    HANDLE h = CreateFileW(m_pszPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
    {
        DWORD err = GetLastError();
        m_bFileOn = 0;
        m_bDebuggerOn = 1;
        Log(0, LW(L"MyLog: CreateFileW(%s) failed, error %lu\n"), m_pszPath, err);
        return;
    }
    m_hFile = h;

    if (m_bAppend)
    {
        SetFilePointer(m_hFile, 0, NULL, FILE_END);
    }
    else
    {
        SetFilePointer(m_hFile, 0, NULL, FILE_BEGIN);
        SetEndOfFile(m_hFile);
    }
}

void MyLog::FormatLine(const wchar_t* format, va_list args)
{
    __time64_t now = _time64(NULL);
    if (now != m_tLastStamp)
    {
        m_tLastStamp = now;
        const char* text = _ctime64(&now);
        if (text != NULL)
        {
            // The C date text is plain ASCII: "Www Mmm dd hh:mm:ss yyyy".
            std::wstring stamp;
            for (int i = 0; i < 24 && text[i] != '\0'; ++i)
                stamp += (wchar_t)(unsigned char)text[i];
            stamp += (m_nFormatFlags & FlagPlainStamp)
                         ? LW(L"\r\n")
                         : LW(L" ----------------------------------------\r\n");
            WriteToSinks(stamp.c_str());
        }
    }

    // Two spare characters beyond the cut leave room for CR LF and the terminator.
    wchar_t line[MaxMessageChars + 2];
    line[0] = L'\0';
    // msvcrt's own formatter: %s takes a wide text in a wide format, as the
    // program's formats expect.
    _vsnwprintf(line, MaxMessageChars, format, args);
    line[MaxMessageChars] = L'\0';
    size_t len = wcslen(line);

    if (len >= 1 && len < (size_t)MaxMessageChars)
    {
        if (line[len - 1] != L'\n')
        {
            line[len] = L'\r';
            line[len + 1] = L'\n';
            line[len + 2] = L'\0';
        }
        else if (len == 1 || line[len - 2] != L'\r')
        {
            line[len - 1] = L'\r';
            line[len] = L'\n';
            line[len + 1] = L'\0';
        }
    }

    const wchar_t* out = line;
    if (m_nFormatFlags & FlagDropToTab)
    {
        const wchar_t* tab = wcschr(line, L'\t');
        if (tab != NULL)
            out = tab + 1;
    }
    else if (m_nFormatFlags & FlagTabToSpace)
    {
        wchar_t* tab = wcschr(line, L'\t');
        if (tab != NULL)
            *tab = L' ';
    }

    WriteToSinks(out);
}

void MyLog::WriteToSinks(const wchar_t* text)
{
    if (text == NULL)
        return;
    int len = (int)wcslen(text);
    if (len == 0)
        return;

    if (m_bDebuggerOn)
        OutputDebugStringW(text);

    if (m_bConsoleOn)
    {
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out != NULL && out != INVALID_HANDLE_VALUE)
        {
            DWORD written = 0;
            WriteConsoleW(out, text, (DWORD)len, &written, NULL);
        }
    }

    if (m_bFileOn && m_hFile != NULL)
    {
        int bytes = WideCharToMultiByte(CP_ACP, 0, text, len, NULL, 0, NULL, NULL);
        if (bytes > 0)
        {
            std::vector<char> ansi((size_t)bytes);
            WideCharToMultiByte(CP_ACP, 0, text, len, ansi.data(), bytes, NULL, NULL);
            DWORD written = 0;
            WriteFile(m_hFile, ansi.data(), (DWORD)bytes, &written, NULL);
        }
    }
}
