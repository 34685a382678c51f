// The tool and disk steps that the make methods share: the console-tool
// runner with its dot progress, the size measurement, the disk signature,
// the device restart and the mount-point removal.
#include "usbmaker/UsbMakeSteps.h"

#include <time.h>

#include <functional>
#include <regex>
#include <string>

#include "core/FileHelpers.h"
#include "core/Literal.h"
#include "core/Platform.h"
#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"
#include "core/Redirector.h"
#include "core/TextEncoding.h"
#include "disk/DiskGuard.h"
#include "disk/SectorAccess.h"
#include "usbmaker/UsbMaker.h"

namespace {

// Divides the waits that go through StepSleep and StepWaitLimit. It starts at 1 and its setter
// turns 0 into 1, so the division is always valid.
volatile LONG g_timeDivisor = 1;

const DWORD kPollMs = 2000;
const DWORD kAttachDelayMs = 2000;
const DWORD kConsoleWaitMs = 600000;
// A tool that outlives the runner's wait is ended and given this long to go.
const DWORD kEndToolMs = 5000;

using Report = std::function<void(const CString&)>;

// The arguments pass through a variable argument list, so strings must be given as GetString()
// pointers, as the callers do.
CString Format(const wchar_t* format, ...) {
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    return text;
}

int CountDots(const CString& text) {
    int n = 0;
    for (int i = 0; i < text.GetLength(); ++i)
        if (text[i] == L'.')
            ++n;
    return n;
}

// Ends a tool that is still running, so no later tool writes the same stick
// while it does.
void EndIfRunning(HANDLE process, const CString& commandLine) {
    // A wait of zero only asks for the state: WAIT_TIMEOUT means the process is still running, and
    // any other result leaves it alone.
    if (process == NULL || ::WaitForSingleObject(process, 0) != WAIT_TIMEOUT)
        return;
    theApp.m_log.Log(1, LW(L"Console tool still running, ended: %s"), commandLine.GetString());
    ::TerminateProcess(process, 1);
    ::WaitForSingleObject(process, kEndToolMs);
}

// The command text after the program: the disk, the tool's kind and name
// for the three known extensions, else the disk and the path.
CString ToolArguments(CUsbMaker& page, int disk, const CString& path, const CString& nameOverride) {
    // The extension is taken from the override when there is one, so the override also decides the
    // kind. Only the name is lower-cased: disk 2 with D:\Sys\Win.ISO gives 2, m_strKindText3,
    // "win.iso" and then the path unchanged.
    CString name = nameOverride.IsEmpty() ? GetFileNamePart(path) : nameOverride;
    name.MakeLower();
    const CString ext = GetExtensionPart(name);
    const CString* kind = nullptr;
    if (ext.CompareNoCase(LW(L".wim")) == 0)
        kind = &page.m_strKindText1;
    else if (ext.CompareNoCase(LW(L".esd")) == 0)
        kind = &page.m_strKindText2;
    else if (ext.CompareNoCase(LW(L".iso")) == 0)
        kind = &page.m_strKindText3;
    if (kind)
        return Format(LW(L"%d %s \"%s\" \"%s\""), disk, kind->GetString(), name.GetString(), path.GetString());
    return Format(LW(L"%d \"%s\""), disk, path.GetString());
}

// Quoted, since the work directory may contain spaces.
CString ToolProgram() { return CString(L"\"") + theApp.m_strWorkDir + L"\\" + ConsoleToolName() + L"\""; }

// The redirected attempt: TRUE only for exit code 0.
BOOL RunRedirected(const CString& caption, const CString& args, const Report& report) {
    CString commandLine = ToolProgram();
    if (!args.IsEmpty())
        commandLine += CString(L" ") + args;
    CRedirector redirector;
    // A failed start returns FALSE, which makes RunConsoleToolWith try the tool on its own
    // console.
    if (!redirector.StartProcess(commandLine)) {
        theApp.m_log.Log(1, LW(L"Console tool not started: %s"), commandLine.GetString());
        return FALSE;
    }
    int last = 0;
    for (;;) {
        // The lock guards the running flag, which the redirector's reader changes while this loop
        // polls it.
        EnterCriticalSection(&redirector.m_lock);
        const BOOL running = redirector.m_bRunning;
        LeaveCriticalSection(&redirector.m_lock);
        if (!running)
            break;
        // The dots are counted over the whole output so far, not just the new part, so the count
        // is the progress itself. Each stands for 5 percent: 7 dots show 35%. The text is sent
        // again only when the count changes, and until the first dot a waiting text is shown
        // instead.
        const int n = CountDots(redirector.GetOutputText());
        if (n != last) {
            last = n;
            report(Format(LW(L"%s %d%%"), caption.GetString(), n * 5));
        } else if (last == 0) {
            report(Format(LW(L"%s，请稍候……"), caption.GetString()));
        }
        StepSleep(kPollMs);
    }
    // The reader also stops when the tool closes its output but runs on.
    EndIfRunning(redirector.m_hProcess, commandLine);
    if (redirector.m_bExitCodeValid && redirector.m_dwExitCode == 0)
        return TRUE;
    // Without a valid exit code there is nothing to show, and the attempt fails without a report.
    if (redirector.m_bExitCodeValid) {
        const CString errors = redirector.GetErrorText();
        theApp.m_log.Log(1, LW(L"Console tool failed with code %lu: %s"), redirector.m_dwExitCode, errors.GetString());
        report(Format(LW(L"写入失败：%s（代码 %lu）"), errors.GetString(), redirector.m_dwExitCode));
    }
    return FALSE;
}

// The attempt on the tool's own console. The single-disk runner reads its
// first line for the dots; the batch runner (several tools at once, one
// console per process) only waits.
BOOL RunOnConsole(const CString& caption, const CString& args, const Report& report, bool attach) {
    CString commandLine = ToolProgram();
    if (!args.IsEmpty())
        commandLine += CString(L"  ") + args;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    // The tool's console stays hidden unless the program runs in debug mode.
    if (!theApp.m_bDebug) {
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
    }
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line it is given, so it gets a copy and the
    // original stays intact for the log.
    CString buffer = commandLine;
    if (!::CreateProcessW(NULL, buffer.GetBuffer(), NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
        buffer.ReleaseBuffer();
        theApp.m_log.Log(1, LW(L"CreateProcessW failed (%lu): %s"), ::GetLastError(), commandLine.GetString());
        return FALSE;
    }
    buffer.ReleaseBuffer();
    // The batch path waits without a limit and shows one text for the whole run. A process can be
    // attached to one console at a time, so several tools could not be read side by side.
    if (!attach) {
        report(Format(LW(L"%s，正在写入……"), caption.GetString()));
        ::WaitForSingleObject(process.hProcess, INFINITE);
    } else {
        // The new process needs a moment before its console exists and can be attached to.
        StepSleep(kAttachDelayMs);
        // When attaching fails there is no progress to read, and the wait is limited to
        // kConsoleWaitMs, ten minutes at divisor 1.
        if (::AttachConsole(process.dwProcessId)) {
            // CONOUT$ opens the screen buffer of the console attached to, here the tool's.
            HANDLE screen = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          NULL, OPEN_EXISTING, 0, NULL);
            // Starts at -1, so the first reading is reported even when it is 0%.
            int shown = -1;
            while (::WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) {
                wchar_t line[20];
                DWORD read = 0;
                // Reads the first 20 cells of the top row, enough for 20 dots or 100%. A failed
                // read counts as no dots and does not end the loop.
                if (screen == INVALID_HANDLE_VALUE || !::ReadConsoleOutputCharacterW(screen, line, 20, COORD{0, 0}, &read))
                    read = 0;
                int n = 0;
                for (DWORD i = 0; i < read; ++i)
                    if (line[i] == L'.')
                        ++n;
                if (n != shown) {
                    shown = n;
                    report(Format(LW(L"%s %d%%"), caption.GetString(), n * 5));
                }
                ::Sleep(0);
            }
            if (screen != INVALID_HANDLE_VALUE)
                ::CloseHandle(screen);
            ::FreeConsole();
        } else {
            ::WaitForSingleObject(process.hProcess, StepWaitLimit(kConsoleWaitMs));
        }
    }
    // Matters after a limited wait that ran out: the tool is ended before its handles are closed.
    EndIfRunning(process.hProcess, commandLine);
    DWORD code = 0;
    BOOL result = FALSE;
    if (::GetExitCodeProcess(process.hProcess, &code)) {
        result = TRUE;
        report(Format(LW(L"%s 完成"), caption.GetString()));
    }
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    return result;
}

BOOL RunConsoleToolWith(CUsbMaker& page, int disk, const CString& stickPath, const CString& path,
                        const CString& caption, const CString& nameOverride, const Report& report, bool attach) {
    // The shared course of the single and the batch runner, which differ in the stick's path, the
    // report function and attach.
    report(caption);
    // The tool writes disk `disk`: it must be the stick chosen, found afresh.
    if (!IsStickSafeToChange(disk, stickPath))
        return FALSE;
    const CString args = ToolArguments(page, disk, path, nameOverride);
    // Any failure of the redirected attempt, a non-zero exit code included, leads to a second run
    // on the tool's own console.
    if (RunRedirected(caption, args, report))
        return TRUE;
    return RunOnConsole(caption, args, report, attach);
}

}  // namespace

const wchar_t* ConsoleToolName() { return LW(L"qvwrite.exe"); }
const wchar_t* PackToolName() { return LW(L"qvpack.exe"); }
const wchar_t* ReattachToolName() { return LW(L"qvreattach.exe"); }

// Returns the divisor that was set before, so a test can put it back afterwards.
DWORD SetStepTimeDivisorForTest(DWORD divisor) {
    return (DWORD)::InterlockedExchange(&g_timeDivisor, divisor == 0 ? 1 : (LONG)divisor);
}

// With a divisor of 100, a pause of 2000 ms becomes 20 ms. The division drops the remainder, so a
// divisor larger than the time gives 0.
void StepSleep(DWORD ms) { ::Sleep(ms / (DWORD)g_timeDivisor); }

DWORD StepWaitLimit(DWORD ms) { return ms / (DWORD)g_timeDivisor; }

BOOL CUsbMaker::RunConsoleTool(const int& disk, const CString& toolPath, const CString& caption,
                               const CString& nameOverride) {
    return RunConsoleToolWith(*this, disk, m_strDiskPath, toolPath, caption, nameOverride,
                              [this](const CString& text) { SetStatus(0, text); }, true);
}

// The batch runner checks against the item's own drive key, since several sticks are written at
// once.
BOOL CUsbMaker::BatchRunConsoleTool(CMyBATWORKINGITEM* item, const int& disk, const CString& toolPath,
                                    const CString& caption, const CString& nameOverride) {
    return RunConsoleToolWith(*this, disk, item->strDriveKey, toolPath, caption, nameOverride,
                              [this, item](const CString& text) {
                                  // The text is stored in the item before the message is posted.
                                  // The message carries only the pointer, so the item must live
                                  // until the window has handled it.
                                  item->SetStatus(text, 0);
                                  ::PostMessageW(m_hWnd, UM_BATCH_ITEM_STATUS, 0, reinterpret_cast<LPARAM>(item));
                              },
                              false);
}

// Number 3 gives the arguments "3 prepare"; only exit code 0 counts as success.
BOOL RunCommandTemplate1(CString program, int number) {
    return RunProcessWait(program, Format(LW(L"%d prepare"), number)) == 0;
}

BOOL RunCommandTemplate3(const CString& first, const CString& second, const CString& third) {
    return RunProcessWait(LW(L"qvtweak.exe"), Format(LW(L"%s \"%s\" \"%s\""), first.GetString(), second.GetString(),
                                                      third.GetString())) == 0;
}

// Returns 0 with *sizeMb set, 1 when the stick check or the repeated preparation fails, 2 when
// access is refused, and 3 when the output gives no usable size. *sizeMb is written only together
// with 0.
int CUsbMaker::ToolSizeInMegabytes(CString program, int disk, int* sizeMb) {
    // The preparation run brings the disk online: a change to the stick.
    if (!IsStickSafeToChange(disk, m_strDiskPath))
        return 1;
    const CString args = Format(LW(L"%d"), disk);
    RunCommandTemplate1(program, disk);
    CString commandLine = CString(L"\"") + program + L"\"";
    if (!args.IsEmpty())
        commandLine += CString(L" ") + args;
    CString output;
    RunProcessCapture(commandLine, output);
    if (output.IsEmpty())
        return 3;
    // Lower-cased so that the searches and the pattern below, all in lower case, match whatever
    // case the tool prints.
    output.MakeLower();
    if (output.Find(LW(L"access refused")) >= 0)
        return 2;
    if (output.Find(LW(L"not ready")) >= 0) {
        SetStatus(0, LW(L"正在重新准备U盘……"));
        if (!RunCommandTemplate1(program, disk))
            return 1;
    }
    const CStringA narrow(output);
    const std::string text(narrow.GetString(), narrow.GetLength());
    // Static, so the pattern is compiled once and not at every measurement.
    static const std::regex kSectors(LA("partition \\d+: (\\d+) sectors"), std::regex::ECMAScript);
    int sum = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), kSectors), end; it != end; ++it) {
        const std::string group = (*it)[1].matched ? (*it)[1].str() : std::string();
        try {
            // Adds up the sectors of the partitions listed. Lines with 2048000 and 204800 sectors
            // give 2252800, and divided by 2048 that is 1100 MB, as 2048 sectors of 512 bytes make
            // one megabyte.
            sum += std::stoi(group);
        } catch (const std::exception&) {
            // A count beyond an int is no size this measurement can give.
            return 3;
        }
    }
    // No matching line leaves the sum at 0, which is reported as a failed measurement and not as a
    // size of 0.
    if (sum == 0)
        return 3;
    *sizeMb = sum / 2048;
    return 0;
}

BOOL SetNewDiskSignature(int diskNumber, const CString& stickPath) {
    if (!IsStickSafeToChange(diskNumber, stickPath))
        return FALSE;
    // ReadSector0Locked takes only disks of 512-byte sectors; the buffer is one
    // such sector, so a larger sector never overruns it.
    BYTE sector[kSector0Bytes] = {};
    // The sector is read first and written back whole, so everything in it but the signature stays
    // as it was.
    if (!ReadSector0Locked(diskNumber, sector)) {
        theApp.m_log.Log(1, LW(L"New disk signature: sector 0 of disk %d not read"), diskNumber);
        return FALSE;
    }
    // The low 32 bits of the current time in seconds serve as the signature.
    const DWORD signature = (DWORD)(time(nullptr) & 0xFFFFFFFF);
    // The signature takes bytes 440 to 443 of the master boot record, after the boot code and
    // before the partition table at 446.
    memcpy(sector + 440, &signature, sizeof(signature));
    if (!WriteSector0Locked(diskNumber, sector, diskNumber)) {
        theApp.m_log.Log(1, LW(L"New disk signature: sector 0 of disk %d not written"), diskNumber);
        return FALSE;
    }
    return TRUE;
}

namespace {
// Systems where the device restart is done by the tool instead.
bool RestartsByTool() {
    // The names are compared whole, so another spelling of the same system does not match.
    // ReattachDisk and RemoveVolumeMountPoint both depend on this answer.
    const CString& os = theApp.m_strSystemOs;
    return theApp.m_bIniBootSystem || os == LW(L"Windows Vista") || os == LW(L"Windows 2008") ||
           os == LW(L"Windows 7");
}
}  // namespace

// The result is the device manager's return value on one path and the tool's exit code on the
// other.
int CUsbMaker::ReattachDisk(const CString& diskPath) {
    if (!RestartsByTool())
        return (int)m_UsbDiskManager.RestartDeviceNode(diskPath);
    const CString tool = theApp.m_strWorkDir + L"\\" + ReattachToolName();
    // The interface path becomes the device's instance id.
    CString id = diskPath;
    id.Replace(LW(L"\\\\?\\"), L"");
    id.Replace(LW(L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"), L"");
    id.Replace(L"#", L"\\");
    return RunProcessWait(tool, CString(LW(L"restart \"")) + id + L"\"");
}

BOOL RemoveVolumeMountPoint(const CString& path, const CString& stickPath) {
    // On the systems where the tool restarts the device, nothing is removed and the caller gets
    // FALSE.
    if (RestartsByTool())
        return FALSE;
    if (!IsStickRootSafe(path, stickPath))
        return FALSE;
    CString mountPoint = path;
    // DeleteVolumeMountPointW requires a trailing backslash, so "F:" becomes "F:\" and "F:\" stays
    // as it is.
    if (mountPoint.Right(1) != L"\\")
        mountPoint += L"\\";
    return Platform().DeleteVolumeMountPointW(mountPoint);
}
