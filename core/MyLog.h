#pragma once

#include <windows.h>
#include <stdarg.h>

// Program logger: printf-style messages (msvcrt rules: %s is a wide text),
// filtered by level, sent to the debugger, a log file and/or a console.
// A time-stamp line precedes a message whenever the second has changed.
class MyLog
{
public:
    enum
    {
        OutputDebugger = 1,
        OutputFile = 2,
        OutputConsole = 4,
    };
    enum
    {
        FlagPlainStamp = 1,     // choose the first time-stamp ending
        FlagDropToTab = 2,      // drop a message's text up to its first tab
        FlagTabToSpace = 4,     // turn a message's first tab into a space
    };
    // Longest message text kept; longer output is cut and gets no line ending.
    static const int MaxMessageChars = 1022;

    MyLog();
    virtual ~MyLog();

    MyLog(const MyLog&) = delete;
    MyLog& operator=(const MyLog&) = delete;

    void Log(int level, const wchar_t* format, ...);
    void SetOutputs(int mask);
    void SetLogFile(const wchar_t* path, bool append);
    void OpenLogFile();
    void WriteToSinks(const wchar_t* text);
    void FormatLine(const wchar_t* format, va_list args);

    BYTE m_bFileOn;
    BYTE m_bDebuggerOn;
    BYTE m_bConsoleOn;
    int m_nLevel;
    int m_nOutputs;
    int m_nFormatFlags;
    HANDLE m_hFile;
    wchar_t* m_pszPath;
    BYTE m_bAppend;
    __time64_t m_tLastStamp;
    CRITICAL_SECTION m_lock;

private:
    void CloseLogFile();
};
