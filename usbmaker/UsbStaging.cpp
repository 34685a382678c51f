// The make steps that assemble files in a staging folder under the work
// folder and run the packer over it (a PE record's package, the image file),
// the image-file job, and the copies with progress they and the make use.
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/FileHelpers.h"
#include "core/Literal.h"
#include "core/ProcessRunner.h"
#include "core/QuorvanApp.h"
#include "ui/MyMessageBox.h"
#include "usbmaker/UsbMakeSteps.h"
#include "usbmaker/UsbMaker.h"

namespace {

// Large reads and writes keep a copy at the disks' speed.
const DWORD kCopyChunk = 4 << 20;

using Report = std::function<void(const CString&)>;

// The arguments pass through C varargs, so callers hand over strings as GetString() pointers
// rather than CString objects.
CString Format(const wchar_t* format, ...) {
    CString text;
    va_list args;
    va_start(args, format);
    text.FormatV(format, args);
    va_end(args);
    return text;
}

// A failed attribute query counts as absent, whatever its cause, and a folder of that name is not
// a file.
bool FileExists(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const CString& path) {
    const DWORD attributes = ::GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Closes its handle when the scope ends. Failure is tested as INVALID_HANDLE_VALUE because
// CreateFileW returns that, not NULL. Copying is disabled, as two owners would close one handle
// twice.
struct FileHandle {
    HANDLE h;
    explicit FileHandle(HANDLE handle) : h(handle) {}
    ~FileHandle() {
        if (h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool IsValid() const { return h != INVALID_HANDLE_VALUE; }
};

// Reads the source ahead on a thread of its own while the target is written,
// so a copy runs at the slower disk's speed rather than at the sum of both.
class ReadAhead {
public:
    // m_free counts slots open for reading and starts at 3; m_full counts slots waiting to be
    // written and starts at 0. The thread is started last because Run uses the buffers and both
    // semaphores at once. Three slots of 4 MiB make 12 MiB per running copy.
    explicit ReadAhead(HANDLE source)
        : m_source(source), m_free(::CreateSemaphoreW(NULL, kSlots, kSlots, NULL)),
          m_full(::CreateSemaphoreW(NULL, 0, kSlots, NULL)) {
        for (Slot& slot : m_slots)
            slot.bytes.reset(new BYTE[kCopyChunk]);
        m_thread = ::CreateThread(NULL, 0, Run, this, 0, NULL);
    }
    ~ReadAhead() {
        // Set before the release, so a reader woken by it sees the flag and ends. If some slots
        // are already free, the release fails for exceeding the maximum, but then the reader's
        // next wait returns at once anyway. The wait below lasts until a ReadFile in progress
        // returns.
        m_stop = true;
        ::ReleaseSemaphore(m_free, kSlots, NULL);
        if (m_thread) {
            ::WaitForSingleObject(m_thread, INFINITE);
            ::CloseHandle(m_thread);
        }
        ::CloseHandle(m_free);
        ::CloseHandle(m_full);
    }
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Ask before the first Next, which waits without a timeout and would hang if no reader thread
    // were there to fill a slot.
    bool Started() const { return m_thread != NULL && m_free != NULL && m_full != NULL; }
    // The next chunk: its bytes and size (0 at the end); false on a read error.
    bool Next(const BYTE*& bytes, DWORD& size) {
        ::WaitForSingleObject(m_full, INFINITE);
        // m_next moves in Done, not here, so calls must alternate: Next, write, Done. After a size
        // of 0 or a false result the reader has ended, and another Next would wait for ever once
        // the filled slots are used up.
        const Slot& slot = m_slots[m_next % kSlots];
        bytes = slot.bytes.get();
        size = slot.size;
        return slot.ok;
    }
    // The chunk from Next was written: its slot may be read into again.
    void Done() {
        // Chunks 0, 1, 2, 3 use slots 0, 1, 2, 0. The copying thread alone touches m_next, so it
        // needs no lock.
        ++m_next;
        ::ReleaseSemaphore(m_free, 1, NULL);
    }
    // Meaningful once Next has returned false: the reader stores the code before it releases
    // m_full, so the thread that waited on m_full sees it.
    DWORD Error() const { return m_error; }

private:
    enum { kSlots = 3 };
    struct Slot {
        std::unique_ptr<BYTE[]> bytes;
        DWORD size = 0;
        bool ok = true;
    };
    static DWORD WINAPI Run(LPVOID param) {
        ReadAhead& self = *static_cast<ReadAhead*>(param);
        // index and m_next both start at 0 and advance by one per chunk, so the two threads visit
        // the slots in the same order without sharing a counter.
        for (unsigned index = 0;; ++index) {
            ::WaitForSingleObject(self.m_free, INFINITE);
            // Tested after the wait, because the wake-up may come from the destructor rather than
            // from a freed slot.
            if (self.m_stop)
                return 0;
            Slot& slot = self.m_slots[index % kSlots];
            // At the end of the file ReadFile succeeds with 0 bytes, and that empty slot becomes
            // the end mark Next hands out.
            slot.ok = ::ReadFile(self.m_source, slot.bytes.get(), kCopyChunk, &slot.size, NULL) != FALSE;
            if (!slot.ok) {
                // Fetched right after the failed read, before another API call on this thread can
                // replace the code.
                self.m_error = ::GetLastError();
                slot.size = 0;
            }
            ::ReleaseSemaphore(self.m_full, 1, NULL);
            // The last slot is released to the writer before the thread leaves; returning earlier
            // would keep Next waiting for an end or an error that never arrives.
            if (!slot.ok || slot.size == 0)
                return 0;
        }
    }

    // Borrowed: the creator closes it, and must do so after this object is destroyed, since the
    // thread may still be reading from it.
    HANDLE m_source;
    HANDLE m_free;
    HANDLE m_full;
    HANDLE m_thread = NULL;
    Slot m_slots[kSlots];
    unsigned m_next = 0;
    // Atomic because the destructor writes it while Run may be reading it. The slots and m_error
    // are plain, as the semaphores order access to them.
    std::atomic<bool> m_stop{false};
    DWORD m_error = 0;
};

// Copies source to a new target (an existing one is left alone), reporting
// whole percents as they change. A copy that fails leaves no partial target.
bool CopyFileReporting(const CString& source, const CString& target, const std::function<void(int)>& percent) {
    // Sharing for reading alone keeps other programs from opening the source for writing during
    // the copy; the open fails if one already holds it that way.
    FileHandle in(::CreateFileW(source, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                                NULL));
    if (!in.IsValid()) {
        theApp.m_log.Log(1, LW(L"Copy: CreateFileW %s failed (%lu)"), source.GetString(), ::GetLastError());
        return false;
    }
    LARGE_INTEGER size = {};
    FILETIME created = {}, accessed = {}, written = {};
    ::GetFileSizeEx(in.h, &size);
    ::GetFileTime(in.h, &created, &accessed, &written);
    // Lives outside the inner block, whose end closes the target. The target is opened without
    // sharing, so the delete below would fail while that handle was open.
    bool ok = true;
    {
        // CREATE_NEW fails when the target exists. The return just below then skips the delete at
        // the end, which would otherwise remove a file this call did not make.
        FileHandle out(::CreateFileW(target, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_FLAG_SEQUENTIAL_SCAN, NULL));
        if (!out.IsValid()) {
            theApp.m_log.Log(1, LW(L"Copy: CreateFileW %s failed (%lu)"), target.GetString(), ::GetLastError());
            return false;
        }
        // Declared after both handles, so it is destroyed first: on every way out the reader
        // thread has ended before the source is closed.
        ReadAhead reader(in.h);
        if (!reader.Started()) {
            theApp.m_log.Log(1, LW(L"Copy: the reader of %s did not start (%lu)"), source.GetString(), ::GetLastError());
            ok = false;
        }
        const ULONGLONG total = (ULONGLONG)size.QuadPart;
        ULONGLONG done = 0;
        // No percent equals -1, so the first chunk is reported even at 0. For a 1000 MiB file, 4
        // MiB gives 0 and is shown, 8 MiB gives 0 again and is not, 12 MiB gives 1 and is.
        int shown = -1;
        while (ok) {
            const BYTE* bytes = nullptr;
            DWORD read = 0;
            if (!reader.Next(bytes, read)) {
                theApp.m_log.Log(1, LW(L"Copy: ReadFile %s failed (%lu)"), source.GetString(), reader.Error());
                ok = false;
                break;
            }
            // An empty source ends here on the first pass: nothing is reported, done equals total,
            // and the copy succeeds with an empty target.
            if (read == 0)
                break;
            DWORD put = 0;
            // A short write counts as a failure too. Leaving without Done is fine for the reader,
            // as its destructor wakes it.
            if (!::WriteFile(out.h, bytes, read, &put, NULL) || put != read) {
                theApp.m_log.Log(1, LW(L"Copy: WriteFile %s failed (%lu)"), target.GetString(), ::GetLastError());
                ok = false;
                break;
            }
            // Comes after WriteFile: freeing the slot sooner would let the reader overwrite bytes
            // still being written.
            reader.Done();
            done += read;
            // With a total of 0 but bytes read, the division would be by zero, so 100 is shown.
            const int now = total == 0 ? 100 : (int)(done * 100 / total);
            if (now != shown) {
                shown = now;
                percent(now);
            }
        }
        if (ok && done != total) {
            theApp.m_log.Log(1, LW(L"Copy: %s changed size while it was copied"), source.GetString());
            ok = false;
        }
        // Set after the last write, which would itself move the target's write time.
        if (ok)
            ::SetFileTime(out.h, &created, &accessed, &written);
    }
    if (!ok)
        ::DeleteFileW(target);
    return ok;
}

// The copy of a record's download behind both copies with progress. TRUE
// when the copy was attempted; *copied says whether it was made.
BOOL CopyRecordWith(const COnlinefileinfo& record, const CString& target, const std::function<void(int)>& percent,
                    BOOL* copied) {
    // Cleared first, so the early returns below report no copy without setting it themselves.
    if (copied)
        *copied = FALSE;
    const CString source = theApp.m_strDataDir + L"\\" + record.m_strFileName;
    if (!FileExists(source))
        return FALSE;
    // A folder cut to the path limit would be another folder: refused.
    const CString folder = GetFolderPart(target);
    if (folder.GetLength() > MAX_PATH - 1)
        return FALSE;
    // Creates missing parent folders as well. Its result is ignored because the test below
    // decides, so a folder another thread made in the meantime is accepted.
    if (!FolderExists(folder))
        ::SHCreateDirectoryExW(NULL, folder, NULL);
    if (!FolderExists(folder))
        return FALSE;
    const bool made = CopyFileReporting(source, target, percent);
    if (copied)
        *copied = made ? TRUE : FALSE;
    return TRUE;
}

// Support files of a PE record's package (work folder -> staging folder).
const wchar_t* const kRecordSupport[] = {L"bootmgr", L"boot\\bcd", L"boot\\boot.sdi", L"efi\\boot\\bootx64.efi",
                                         L"efi\\microsoft\\boot\\bcd"};
// The boot configuration of each of the four PE records.
const wchar_t* const kRecordBoot[] = {L"bootcfg\\pe0.cfg", L"bootcfg\\pe1.cfg", L"bootcfg\\pe2.cfg",
                                      L"bootcfg\\pe3.cfg"};
// Whichever of the four configurations is taken, it lands under this one name in the package.
const wchar_t* const kRecordBootTarget = L"boot\\boot.cfg";
// With the option, the menu files; the last one must arrive.
const wchar_t* const kRecordExtra[] = {L"menu\\menu.ini", L"menu\\font.bin", L"menu\\back.bmp", L"menu\\menu.cfg"};
// The batch form's option: three menu files and the menu of record 1 or 2.
const wchar_t* const kBatchExtraMenu[] = {L"menu\\pe1.cfg", L"menu\\pe2.cfg"};
// The same target as the last of kRecordExtra, so both forms of the package carry their menu under
// one name.
const wchar_t* const kBatchExtraTarget = L"menu\\menu.cfg";

// Image staging: sub-folders of the PE entries 0, 1, 2 and their two files.
const wchar_t* const kImageSub[] = {L"pe0", L"pe1", L"pe2"};
// Read from the top of the work folder and copied into the sub-folder of each staged entry.
const wchar_t* const kImageSubFiles[] = {L"boot.sdi", L"bcd"};
const wchar_t* const kImageFirst = L"image\\boot.catalog";
const wchar_t* const kImageSupportA[] = {L"image\\isolinux.bin", L"image\\isolinux.cfg", L"image\\ldlinux.c32",
                                         L"image\\menu.c32"};
const wchar_t* const kImageSupportB[] = {L"image\\efiboot.img", L"image\\grub.cfg", L"image\\unicode.pf2",
                                         L"image\\theme.txt"};
const wchar_t* const kImageEntryMenu[] = {L"image\\menu1.cfg", L"image\\menu2.cfg"};
const wchar_t* const kImageEntryMenuTarget = L"image\\menu.cfg";

CString WorkFile(const wchar_t* name) { return theApp.m_strWorkDir + L"\\" + name; }

// Keeps the relative path, so boot\bcd of the work folder becomes boot\bcd of the staging folder.
// The copy's result is dropped; callers that depend on a file test for it afterwards.
void CopySupport(const CString& staging, const wchar_t* name, BOOL failIfExists) {
    CopyFileMakeDir(WorkFile(name), staging + L"\\" + name, failIfExists);
}

CString DigestIni(const CString& staging) {
    return staging + L"\\" + theApp.m_strNameStem + LW(L"_md5.ini");
}

// The folder depends on the record's id alone, so the single and the batch form share it. No lock
// is taken here: one record may be staged by one thread at a time. peIndex must already be
// checked, as it indexes the list.
CString RecordStaging(int peIndex) {
    return theApp.m_strWorkDir + LW(L"\\stage_") + theApp.m_localPeEntries[peIndex].m_strId + LW(L"_pe");
}

// Nothing is escaped. By the usual command-line rules a backslash before the closing quote would
// escape it, so folders are passed without a trailing one.
CString Quoted(const CString& text) { return CString(L"\"") + text + L"\""; }

CString PackArguments(int peIndex, const CString& staging, const CString& target, BOOL option) {
    CString args = CString(LW(L"pack ")) + Quoted(staging) + L" " + Quoted(target) + LW(L" /id ") +
                   Quoted(theApp.m_localPeEntries[peIndex].m_strId) + LW(L" /work ") + Quoted(theApp.m_strWorkDir);
    // The menu tools are looked up in the work folder as well.
    if (option)
        args += CString(LW(L" /work ")) + Quoted(theApp.m_strWorkDir);
    return args;
}

// The common part of both forms of staging a PE record; returns FALSE when
// the record's boot file did not arrive.
BOOL StageRecordCommon(CUsbMaker& page, COnlinefileinfo& record, int peIndex, const CString& staging,
                       const Report& report, CMyBATWORKINGITEM* item) {
    report(LW(L"正在复制PE文件……"));
    const CString target = staging + LW(L"\\pe\\") + record.m_strFileName;
    // A null item means the single page, whose status line shows the percents; otherwise they go
    // to that batch row.
    if (item)
        page.BatchCopyWithProgress(record, target, item);
    else
        page.CopyWithProgress(record, target);
    record.StoreVerifiedDigest(DigestIni(staging));
    for (size_t i = 0; i < sizeof(kRecordSupport) / sizeof(kRecordSupport[0]); ++i)
        CopySupport(staging, kRecordSupport[i], i == 0);
    // Callers check the index against the list's size, but the list can hold more than four
    // entries and kRecordBoot has four. Index 4 would read past the array.
    if (peIndex < 0 || peIndex > 3)
        return FALSE;
    const CString boot = staging + L"\\" + kRecordBootTarget;
    CopyFileMakeDir(WorkFile(kRecordBoot[peIndex]), boot, FALSE);
    return FileExists(boot);
}

void PostItem(CUsbMaker& page, CMyBATWORKINGITEM* item, const CString& text) {
    // The text is stored before the message goes out. PostMessageW does not wait and carries a
    // bare pointer, so the item has to outlive the handling of the message.
    item->SetStatus(text, 0);
    ::PostMessageW(page.m_hWnd, UM_BATCH_ITEM_STATUS, 0, reinterpret_cast<LPARAM>(item));
}

}  // namespace

BOOL CUsbMaker::CopyWithProgress(const COnlinefileinfo& record, const CString& target, BOOL* copied) {
    const CString source = theApp.m_strDataDir + L"\\" + record.m_strFileName;
    // CopyRecordWith tests this again; testing here first leaves m_bCopying and m_strCopyName
    // untouched when there is nothing to copy.
    if (!FileExists(source)) {
        if (copied)
            *copied = FALSE;
        return FALSE;
    }
    m_bCopying = 1;
    m_strCopyName = record.m_strTitle;
    const CString title = record.m_strTitle;
    const BOOL result = CopyRecordWith(
        record, target,
        [this, title](int percent) { SetStatus(0, Format(LW(L"正在复制 %s：%d%%"), title.GetString(), percent)); },
        copied);
    // Reached after a failed copy as well, so the flag does not stay set.
    m_bCopying = 0;
    return result;
}

BOOL CUsbMaker::BatchCopyWithProgress(const COnlinefileinfo& record, const CString& target, CMyBATWORKINGITEM* item,
                                      BOOL* copied) {
    // m_bCopying and m_strCopyName are left alone here: they exist once per page, and parallel
    // batch workers would overwrite each other's values.
    const CString title = record.m_strTitle;
    return CopyRecordWith(
        record, target,
        [this, item, title](int percent) {
            PostItem(*this, item, Format(LW(L"正在复制 %s：%d%%"), title.GetString(), percent));
        },
        copied);
}

BOOL CUsbMaker::StageRecordFiles(int peIndex, const CString& staging, BOOL option) {
    if (peIndex < 0 || peIndex >= theApp.m_localPeEntries.GetSize())
        return FALSE;
    COnlinefileinfo& record = theApp.m_localPeEntries[peIndex];
    // Tested before anything is staged, so a record that was not downloaded leaves no half-filled
    // folder.
    if (!FileExists(record.GetLocalPath()))
        return FALSE;
    if (!StageRecordCommon(*this, record, peIndex, staging, [this](const CString& t) { SetStatus(0, t); }, nullptr))
        return FALSE;
    if (!option)
        return TRUE;
    for (const wchar_t* name : kRecordExtra)
        CopySupport(staging, name, FALSE);
    return FileExists(staging + L"\\" + kRecordExtra[3]);
}

BOOL CUsbMaker::StageAndPackRecord(int peIndex, const CString& target, BOOL option) {
    SetStatus(0, Format(LW(L"正在生成 %s……"), GetFileNamePart(target).GetString()));
    if (peIndex < 0 || peIndex >= theApp.m_localPeEntries.GetSize())
        return FALSE;
    const CString staging = RecordStaging(peIndex);
    BOOL result = FALSE;
    // The packer runs only over a complete staging, and its exit code 0 is the one outcome that
    // counts as success.
    if (StageRecordFiles(peIndex, staging, option))
        result = RunProcessWait(WorkFile(PackToolName()), PackArguments(peIndex, staging, target, option)) == 0;
    // Removed after success and failure alike, so leftovers do not end up in the next package. The
    // return above needs no cleanup, as nothing was staged yet.
    DeleteDirectoryTree(staging);
    return result;
}

BOOL CUsbMaker::BatchStageRecordFiles(CMyBATWORKINGITEM* item, int peIndex, const CString& staging, BOOL extra) {
    if (peIndex < 0 || peIndex >= theApp.m_localPeEntries.GetSize())
        return FALSE;
    COnlinefileinfo& record = theApp.m_localPeEntries[peIndex];
    if (!FileExists(record.GetLocalPath()))
        return FALSE;
    if (!StageRecordCommon(*this, record, peIndex, staging, [this, item](const CString& t) { PostItem(*this, item, t); },
                           item))
        return FALSE;
    if (!extra)
        return TRUE;
    // Stops before the fourth name, menu.cfg, which comes from the record's own menu below.
    for (int i = 0; i < 3; ++i)
        CopySupport(staging, kRecordExtra[i], FALSE);
    // Just records 1 and 2 have a batch menu: index 2 takes kBatchExtraMenu[1], menu\pe2.cfg. With
    // `extra`, records 0 and 3 fail here, and the caller then skips the packer.
    if (peIndex != 1 && peIndex != 2)
        return FALSE;
    const CString menu = staging + L"\\" + kBatchExtraTarget;
    CopyFileMakeDir(WorkFile(kBatchExtraMenu[peIndex - 1]), menu, FALSE);
    return FileExists(menu);
}

BOOL CUsbMaker::BatchStageAndPackRecord(CMyBATWORKINGITEM* item, int peIndex, const CString& target, BOOL extra) {
    // Sticks of one batch share the package: the first worker makes it.
    if (FileExists(target))
        return TRUE;
    // Posted after the reuse test, so a row that finds the package ready does not announce making
    // it. That test goes by name alone: a package at target counts whatever `extra` it was made
    // with.
    PostItem(*this, item, Format(LW(L"正在生成 %s……"), GetFileNamePart(target).GetString()));
    if (peIndex < 0 || peIndex >= theApp.m_localPeEntries.GetSize())
        return FALSE;
    const CString staging = RecordStaging(peIndex);
    BOOL result = FALSE;
    if (BatchStageRecordFiles(item, peIndex, staging, extra))
        result = RunProcessWait(WorkFile(PackToolName()), PackArguments(peIndex, staging, target, extra)) == 0;
    DeleteDirectoryTree(staging);
    return result;
}

// Missing pieces do not stop the staging: results of the copies and tool runs are not examined,
// and the return is TRUE on every path. The verdict on the image therefore comes from the packer's
// exit code in BuildImageFile.
BOOL CUsbMaker::StageImageFiles(const CString& staging) {
    CopySupport(staging, kImageFirst, TRUE);
    CArray<COnlinefileinfo, COnlinefileinfo&>& entries = theApp.m_localPeEntries;
    // Entry 4 is the tool package; entries 0 to 2 are the PE entries staged below. A shorter list
    // just skips the unpacking.
    if (entries.GetSize() > 4) {
        SetStatus(0, LW(L"正在解开工具包……"));
        const CString package = entries[4].GetLocalPath();
        const CString args = Quoted(package) + L" " + Quoted(staging);
        RunProcessWait(WorkFile(PackToolName()), CString(LW(L"unpack ")) + args);
        RunProcessWait(WorkFile(PackToolName()), CString(LW(L"check ")) + args);
    }
    for (const wchar_t* name : kImageSupportA)
        CopySupport(staging, name, FALSE);

    // position indexes both the catalogue list and kImageSub, so it must stay within 0 to 2 and
    // below the list's size; present() checks the latter first.
    auto stage = [&](int position) {
        COnlinefileinfo& entry = entries[position];
        const CString sub = staging + L"\\" + kImageSub[position];
        CopyWithProgress(entry, sub + L"\\" + entry.m_strFileName);
        for (const wchar_t* name : kImageSubFiles)
            CopyFileMakeDir(WorkFile(name), sub + L"\\" + name, FALSE);
        entry.StoreVerifiedDigest(DigestIni(staging));
    };
    auto present = [&](int position) {
        return position < entries.GetSize() && FileExists(entries[position].GetLocalPath());
    };
    if (present(0))
        stage(0);
    // Entry 0 is staged independently; of entries 1 and 2 the first one present wins. With both
    // downloaded, staged is 1 and pe2 is left out; with just entry 2, staged is 2; with neither it
    // stays 0.
    int staged = 0;
    for (int position = 1; position <= 2 && staged == 0; ++position)
        if (present(position)) {
            stage(position);
            staged = position;
        }

    const COnlinefileinfo& fixed = theApp.m_fixedEntry1;
    CopyWithProgress(fixed, staging + L"\\" + theApp.m_strUsbDirName + L"\\" + fixed.m_strFileName);

    for (const wchar_t* name : kImageSupportB)
        CopySupport(staging, name, FALSE);
    // The menu must match the staged entry: staged 2 picks kImageEntryMenu[1], image\menu2.cfg.
    // With 0 the index would be -1, so no menu is copied.
    if (staged != 0)
        CopyFileMakeDir(WorkFile(kImageEntryMenu[staged - 1]), staging + L"\\" + kImageEntryMenuTarget, FALSE);

    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    // Narrowed to one byte per character, so the length is also the byte count: zero padding makes
    // it 18, line end included.
    const CStringA line(Format(LW(L"%04d-%02d-%02d %02d:%02d\r\n"), now.wYear, now.wMonth, now.wDay, now.wHour,
                               now.wMinute));
    const CString stampPath = staging + LW(L"\\stamp.txt");
    HANDLE stamp = ::CreateFileW(stampPath, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (stamp != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ::WriteFile(stamp, line.GetString(), (DWORD)line.GetLength(), &written, NULL);
        ::CloseHandle(stamp);
    } else {
        // Logged and passed over: the image is still built without the stamp.
        theApp.m_log.Log(1, LW(L"CreateFileW %s failed (%lu)"), stampPath.GetString(), ::GetLastError());
    }
    return TRUE;
}

BOOL CUsbMaker::BuildImageFile(const CString& target, const CString& option) {
    const CString name = GetFileNamePart(target);
    SetStatus(0, Format(LW(L"正在准备 %s……"), name.GetString()));
    // The _img ending keeps this folder apart from the records' folders, which end in _pe, so
    // cleaning up one does not remove the other.
    const CString staging = theApp.m_strWorkDir + LW(L"\\stage_") + theApp.m_strNameStem + LW(L"_img");
    BOOL result = FALSE;
    if (StageImageFiles(staging)) {
        SetStatus(0, LW(L"正在生成镜像文件……"));
        const CString args = CString(LW(L"image ")) + Quoted(staging) + L" " + Quoted(target) + LW(L" /opt ") +
                             Quoted(option);
        result = RunProcessWait(WorkFile(PackToolName()), args) == 0;
        SetStatus(0, Format(result ? LW(L"%s 已生成") : LW(L"%s 生成失败"), name.GetString()));
    }
    DeleteDirectoryTree(staging);
    return result;
}

// param is the page itself, not a copy, so the page must outlive this thread.
DWORD WINAPI CUsbMaker::ImageFileThread(LPVOID param) {
    static_cast<CUsbMaker*>(param)->MakeImageFileJob();
    return 0;
}

void CUsbMaker::MakeImageFileJob() {
    m_bMaking = 1;
    const DWORD attributes = ::GetFileAttributesW(m_strImageFile);
    // DeleteFileW refuses a read-only file, hence the attribute reset first. The old image goes
    // before the build starts, so a failed build does not bring it back.
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::SetFileAttributesW(m_strImageFile, FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(m_strImageFile);
    }
    if (BuildImageFile(m_strImageFile, LW(L"bootable")))
        ShowMyMessageBox(0x40, FALSE, Format(LW(L"镜像文件已生成：%s"), m_strImageFile.GetString()), 0);
    else
        ShowMyMessageBox(0x10, FALSE, LW(L"镜像文件生成失败，请重试。"), 0);
    // Cleared before the page is refreshed, so SetPageState already finds the job ended.
    m_bMaking = 0;
    // Handed to the page's thread, since this runs on the job's thread and the new state shows and
    // hides controls.
    OnPage([this] { SetPageState(1, TRUE); });
}
