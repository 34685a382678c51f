#include "core/ProcessRunner.h"

#include "core/FileHelpers.h"
#include "core/Literal.h"
#include "core/QuorvanApp.h"
#include "framework/TextConvert.h"

namespace
{
const DWORD kWaitLimitMs = 300000;
const DWORD kCaptureChunk = 4095;

class HandleHolder
{
public:
    explicit HandleHolder(HANDLE handle = NULL) : m_handle(handle) {}
    ~HandleHolder() { Close(); }
    HandleHolder(const HandleHolder&) = delete;
    HandleHolder& operator=(const HandleHolder&) = delete;

    HANDLE Get() const { return m_handle; }
    HANDLE* Receive()
    {
        Close();
        return &m_handle;
    }
    void Close()
    {
        if (m_handle != NULL && m_handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(m_handle);
        m_handle = NULL;
    }

private:
    HANDLE m_handle;
};

// A program path with a space must reach CreateProcessW quoted, or the system
// tries "C:\Users\A.exe" before "C:\Users\A B\tool.exe". Only a text that is
// an existing file as a whole is quoted: callers also pass ready-made command
// texts as the program.
CString QuotedProgram(const CString& program)
{
    if (program.Find(L' ') < 0 || program.Find(L'"') >= 0)
        return program;
    const DWORD attributes = ::GetFileAttributesW(program);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return program;
    return CString(L'"') + program + L'"';
}

CString JoinCommandLine(const CString& program, const CString& arguments)
{
    CString commandLine = QuotedProgram(program);
    if (!arguments.IsEmpty())
    {
        commandLine += LW(L" ");
        commandLine += arguments;
    }
    return commandLine;
}

// CreateProcessW may write into its command-line buffer, so it gets a copy.
BOOL StartProcess(const CString& commandLine, BOOL inheritHandles, const wchar_t* folder, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& process)
{
    CString buffer = commandLine;
    ZeroMemory(&process, sizeof(process));
    const BOOL started = ::CreateProcessW(NULL, buffer.GetBuffer(), NULL, NULL, inheritHandles, 0, NULL, folder,
                                          &startup, &process);
    if (!started)
    {
        const DWORD error = ::GetLastError();
        theApp.m_log.Log(1, LW(L"CreateProcessW(%s) failed: error %lu"), commandLine.GetString(), error);
        ::SetLastError(error);
    }
    return started;
}

bool IsExistingFolder(const CString& path)
{
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
} // namespace

int RunProcessWait(const CString& program, const CString& arguments)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (!theApp.m_bDebug)
    {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process;
    if (!StartProcess(JoinCommandLine(program, arguments), FALSE, NULL, startup, process))
        return -1;
    HandleHolder processHandle(process.hProcess);
    HandleHolder threadHandle(process.hThread);

    ::WaitForSingleObject(process.hProcess, kWaitLimitMs);
    DWORD exitCode = 0;
    if (!::GetExitCodeProcess(process.hProcess, &exitCode))
        return -2;
    return static_cast<int>(exitCode);
}

int RunProcessNoWait(const CString& program, const CString& arguments)
{
    // The interpreter is named bare; its commands expect the system folder.
    CString folder;
    if (program.CompareNoCase(LW(L"cmd.exe")) == 0)
        folder = theApp.m_strSystemDir;
    else
        folder = GetFolderPart(program);
    // A folder part that is no folder (the program text holds arguments with
    // a backslash) would make the start fail; the tool then runs where we are.
    if (!folder.IsEmpty() && !IsExistingFolder(folder))
        folder.Empty();

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION process;
    if (!StartProcess(JoinCommandLine(program, arguments), FALSE, folder.IsEmpty() ? NULL : folder.GetString(),
                      startup, process))
        return -1;
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return -2;
}

CString RunProcessCapture(const CString& commandLine, CString& out)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), NULL, TRUE};
    HandleHolder readEnd;
    HandleHolder writeEnd;
    if (!::CreatePipe(readEnd.Receive(), writeEnd.Receive(), &inheritable, 0) ||
        !::SetHandleInformation(readEnd.Get(), HANDLE_FLAG_INHERIT, 0))
    {
        out = LW(L"无法创建输出管道");
        return out;
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    startup.wShowWindow = SW_HIDE;
    startup.hStdOutput = writeEnd.Get();
    startup.hStdError = writeEnd.Get();
    PROCESS_INFORMATION process;
    if (!StartProcess(commandLine, TRUE, NULL, startup, process))
    {
        out = LW(L"无法启动程序");
        return out;
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // Our copy of the write end must go, or the read below never sees the end.
    writeEnd.Close();

    // The bytes are converted once at the end: a double-byte character that a
    // chunk boundary splits would otherwise turn into two wrong characters.
    CStringA bytes;
    char chunk[kCaptureChunk];
    DWORD got = 0;
    while (::ReadFile(readEnd.Get(), chunk, kCaptureChunk, &got, NULL))
        bytes += CStringA(chunk, static_cast<int>(got));
    out = FromAnsi(bytes);
    return out;
}
