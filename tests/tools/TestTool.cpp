// qv_testtool: a console tool for the process-runner tests. Its arguments are
// a list of steps, run in order:
//   out N C      write N bytes C to standard output     err N C   ... to standard error
//   text S       write S to standard output              dots N MS N dots, MS apart
//   sleep MS     pause                                   echo      copy standard input to output until its end
//   wait E MS    wait up to MS for the named event E     signal E  set the named event E
//   show         exit code becomes the show state asked for at start-up (100: none asked)
//   show-to F    the same, and the state is written to file F
//   cwd F        write the current folder to file F      close-out close standard output
//   exit N       end now with code N (the default end is code 0, or the show state)
//   mutex M      create the named mutex M, owned, and hold it until the end
#include <windows.h>

#include <stdlib.h>
#include <wchar.h>

#include <string>

namespace
{
void WriteAll(HANDLE handle, const char* data, size_t size)
{
    while (size > 0)
    {
        DWORD written = 0;
        if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

void WriteRepeated(DWORD which, int count, wchar_t ch)
{
    const std::string bytes(static_cast<size_t>(count), static_cast<char>(ch));
    WriteAll(GetStdHandle(which), bytes.data(), bytes.size());
}

void WriteTextFile(const wchar_t* path, const std::wstring& text)
{
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &bytes[0], size, nullptr, nullptr);
    WriteAll(file, bytes.data(), bytes.size());
    CloseHandle(file);
}

HANDLE NamedEvent(const wchar_t* name)
{
    return CreateEventW(nullptr, TRUE, FALSE, name);
}

int ShowState()
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    GetStartupInfoW(&startup);
    return (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : 100;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    int code = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::wstring step = argv[i];
        const bool has1 = i + 1 < argc;
        const bool has2 = i + 2 < argc;
        if ((step == L"out" || step == L"err") && has2)
        {
            WriteRepeated(step == L"out" ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE, _wtoi(argv[i + 1]), argv[i + 2][0]);
            i += 2;
        }
        else if (step == L"text" && has1)
        {
            const std::wstring text = argv[++i];
            const std::string bytes(text.begin(), text.end());
            WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), bytes.size());
        }
        else if (step == L"dots" && has2)
        {
            const int count = _wtoi(argv[i + 1]);
            const DWORD pause = static_cast<DWORD>(_wtoi(argv[i + 2]));
            for (int n = 0; n < count; ++n)
            {
                WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), ".", 1);
                Sleep(pause);
            }
            i += 2;
        }
        else if (step == L"sleep" && has1)
        {
            Sleep(static_cast<DWORD>(_wtoi(argv[++i])));
        }
        else if (step == L"echo")
        {
            char buffer[4096];
            DWORD got = 0;
            while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got, nullptr) && got > 0)
                WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), buffer, got);
        }
        else if (step == L"wait" && has2)
        {
            HANDLE event = NamedEvent(argv[i + 1]);
            WaitForSingleObject(event, static_cast<DWORD>(_wtoi(argv[i + 2])));
            CloseHandle(event);
            i += 2;
        }
        else if (step == L"signal" && has1)
        {
            HANDLE event = NamedEvent(argv[++i]);
            SetEvent(event);
            CloseHandle(event);
        }
        else if (step == L"show")
        {
            code = ShowState();
        }
        else if (step == L"show-to" && has1)
        {
            code = ShowState();
            WriteTextFile(argv[++i], std::to_wstring(code));
        }
        else if (step == L"cwd" && has1)
        {
            wchar_t folder[MAX_PATH] = {};
            GetCurrentDirectoryW(MAX_PATH, folder);
            WriteTextFile(argv[++i], folder);
        }
        else if (step == L"mutex" && has1)
        {
            // Never closed: the process's end releases it, as a program's would.
            CreateMutexW(nullptr, TRUE, argv[++i]);
        }
        else if (step == L"close-out")
        {
            CloseHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        }
        else if (step == L"exit" && has1)
        {
            return _wtoi(argv[i + 1]);
        }
        else
        {
            WriteAll(GetStdHandle(STD_ERROR_HANDLE), "qv_testtool: bad step\n", 22);
            return 99;
        }
    }
    return code;
}
