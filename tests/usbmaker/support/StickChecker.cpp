/*
 * Checks a finished stick of the simulated machine against an expectation and returns the
 * deviations as sentences; an empty list means that it fits. A Checker takes the machine's model,
 * the folders behind its volumes and the disk's image file, runs its checks in a fixed order and
 * collects the problems, so that one failing check does not hide the next. For the other disks
 * TakeSnapshot records digests and model entries before a make, and CompareSnapshot takes the same
 * record afterwards and lists the differences. Both calls must leave out the same disk, otherwise
 * that disk itself shows up as a difference.
 */
#include "tests/usbmaker/support/StickChecker.h"

#include <string.h>

#include <algorithm>
#include <map>

#include "bootprep/BootRecord.h"
#include "catalog/StoragePaths.h"
#include "core/HexRc4.h"
#include "core/Md5Digest.h"
#include "simmachine/Text.h"

namespace stickcheck {
namespace {

using simmachine::WideToUtf8;

std::string U8(const std::wstring& text) { return WideToUtf8(text); }

// A folder with this name does not count as the file, and neither does a path whose attributes
// cannot be read.
bool IsFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string Md5(const std::wstring& path) {
    return U8(std::wstring(FileMd5(CString(path.c_str())).GetString()));
}

// Reads in steps of 4096 bytes and stops at 1 MiB, which is 256 full steps. A file that cannot be
// opened gives the same empty text as an empty one, so callers that must tell the two apart ask
// IsFile first.
std::string ReadText(const std::wstring& path) {
    std::string text;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return text;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof(buffer), &n, nullptr) && n > 0 && text.size() < (1 << 20))
        text.append(buffer, n);
    CloseHandle(h);
    return text;
}

std::string Upper(std::string text) {
    // The cast keeps bytes above 127 from reaching toupper as negative numbers, for which it is
    // undefined.
    for (char& c : text)
        c = (char)toupper((unsigned char)c);
    return text;
}

// The digest the INI holds for a record id, deciphered; empty when none.
std::string DigestFor(const std::wstring& ini, const std::wstring& id) {
    wchar_t value[1024] = {};
    GetPrivateProfileStringW(g_strDigestSection, id.c_str(), L"", value, 1024, ini.c_str());
    // Returns before the deciphering, so a missing entry stays apart from a digest that differs.
    if (value[0] == 0)
        return std::string();
    // In capitals, because the comparisons put the computed digest into capitals too.
    return Upper(U8(std::wstring(DecryptStringHex(CString(value), g_strDigestPassword).GetString())));
}

// Every key of the INI's digest section.
std::vector<std::wstring> DigestKeys(const std::wstring& ini) {
    // With a null key name the call returns the names of all keys, each followed by a zero
    // character, with one more zero at the end.
    std::vector<wchar_t> buffer(32768);
    DWORD n = GetPrivateProfileStringW(g_strDigestSection, nullptr, L"", buffer.data(), (DWORD)buffer.size(),
                                       ini.c_str());
    std::vector<std::wstring> keys;
    // Steps from name to name: for "pe0" and "pe12" the position goes from 0 to 4 and then to 9,
    // the length plus one for the zero. An empty name is the end of the list.
    for (DWORD at = 0; at < n;) {
        std::wstring key(&buffer[at]);
        if (key.empty())
            break;
        keys.push_back(key);
        at += (DWORD)key.size() + 1;
    }
    return keys;
}

// Holds references to the machine and the expectation, so both must outlive it. The problems add
// up in a member, so an object is meant for one Run; CheckStick creates a new one per call.
class Checker {
public:
    Checker(const simmachine::Machine& m, const StickExpect& e) : m_m(m), m_e(e) {}

    std::vector<std::string> Run() {
        // Without the disk there is nothing to check, and the methods below use m_disk without
        // testing it. It must be set before the first of them is called.
        const simmachine::Disk* disk = m_m.FindDisk(m_e.disk);
        if (disk == nullptr || !m_m.DiskEnabled(m_e.disk))
            return {"disk " + std::to_string(m_e.disk) + " is not in the machine"};
        m_disk = disk;
        Partitions();
        // A missing PE volume is one problem and skips only the file checks that need its folder.
        // The remaining checks still run, and Boots then gets an empty root.
        const simmachine::Volume* pe = m_m.FindVolume(m_e.disk, m_e.pePartition);
        if (pe == nullptr || pe->folder.empty())
            Problem("partition " + std::to_string(m_e.pePartition) + " (the PE partition) has no volume");
        else
            PeFiles(pe->folder);
        ConsoleFiles();
        Final();
        Signature();
        if (m_e.mustBoot)
            Boots(pe != nullptr ? pe->folder : std::wstring());
        return m_problems;
    }

private:
    void Problem(const std::string& text) { m_problems.push_back(text); }

    // Leaves out entries with the number 0. The pointers lead into the model and hold as long as
    // the machine does.
    std::vector<const simmachine::Partition*> Real() const {
        std::vector<const simmachine::Partition*> parts;
        for (const simmachine::Partition& p : m_disk->partitions)
            if (p.number != 0)
                parts.push_back(&p);
        return parts;
    }

    // An expectation without partitions switches the check off. The two lists are compared
    // position by position, so with different counts it stops after naming the counts.
    void Partitions() {
        if (m_e.partitions.empty())
            return;
        std::vector<const simmachine::Partition*> parts = Real();
        if (parts.size() != m_e.partitions.size()) {
            Problem("the stick has " + std::to_string(parts.size()) + " partitions, not " +
                    std::to_string(m_e.partitions.size()));
            return;
        }
        for (size_t i = 0; i < parts.size(); ++i) {
            const PartitionExpect& want = m_e.partitions[i];
            // Rounded down to whole MiB, so a partition that is a little larger than expected
            // still fits: 3145728 and 4000000 bytes both give 3. An expected size of 0 accepts
            // every size.
            ULONGLONG mb = parts[i]->length / 1048576;
            if (want.sizeMb != 0 && mb != want.sizeMb)
                Problem("partition " + std::to_string(parts[i]->number) + " has " + std::to_string(mb) + " MB, not " +
                        std::to_string(want.sizeMb));
            if (parts[i]->boot != want.active)
                Problem("partition " + std::to_string(parts[i]->number) + (want.active ? " is not" : " is") +
                        " active");
        }
    }

    // Reports at most one problem per file. With an empty source only the presence on the stick is
    // checked, otherwise the MD5 digests of the two files must be equal.
    void SameFile(const std::wstring& root, const CopiedFile& f, const char* what) {
        std::wstring path = root + L"\\" + f.onStick;
        if (!IsFile(path))
            Problem(std::string(what) + " " + U8(f.onStick) + " is missing");
        else if (!f.source.empty() && Md5(path) != Md5(f.source))
            Problem(std::string(what) + " " + U8(f.onStick) + " differs from " + U8(f.source));
    }

    void PeFiles(const std::wstring& root) {
        for (const CopiedFile& f : m_e.peFiles) {
            SameFile(root, f, "PE file");
            // A digest is looked up only when the file is there; a missing file has already been
            // reported by SameFile.
            if (!m_e.digestIni.empty() && !f.recordId.empty() && IsFile(root + L"\\" + f.onStick)) {
                std::string stored = DigestFor(root + L"\\" + m_e.digestIni, f.recordId);
                if (stored.empty())
                    Problem("the digest INI holds no digest of " + U8(f.recordId));
                else if (stored != Upper(Md5(root + L"\\" + f.onStick)))
                    Problem("the digest INI's digest of " + U8(f.recordId) + " is not that of " + U8(f.onStick));
            }
        }
        for (const std::wstring& f : m_e.absentFiles)
            if (IsFile(root + L"\\" + f))
                Problem(U8(f) + " is on the stick but should not be");
        for (const std::wstring& f : m_e.supportFiles)
            if (!IsFile(root + L"\\" + f))
                Problem("support file " + U8(f) + " is missing");
        if (!m_e.digestIni.empty() && !IsFile(root + L"\\" + m_e.digestIni))
            Problem("the digest INI " + U8(m_e.digestIni) + " is missing");
        if (!m_e.dateFile.empty())
            DateFile(root + L"\\" + m_e.dateFile);
        for (const std::wstring& f : m_e.systemFiles) {
            DWORD a = GetFileAttributesW((root + L"\\" + f).c_str());
            // The three bits are 1, 2 and 4, together 7. Further bits are allowed: attributes 0x27
            // leave 7 under the mask and pass, 0x23 leave 3 and fail.
            const DWORD seven = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
            if (a == INVALID_FILE_ATTRIBUTES)
                Problem(U8(f) + " (read-only, hidden, system) is missing");
            else if ((a & seven) != seven)
                Problem(U8(f) + " has attributes " + std::to_string(a) + ", not read-only, hidden and system");
        }
    }

    void DateFile(const std::wstring& path) {
        if (!IsFile(path)) {
            Problem("the date file " + U8(m_e.dateFile) + " is missing");
            return;
        }
        std::string text = ReadText(path);
        // Line ends at the end of the file are dropped first, so a line feed found after this lies
        // between two lines.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        if (text.empty() || text.find('\n') != std::string::npos) {
            Problem("the date file does not hold one line");
            return;
        }
        SYSTEMTIME now;
        GetLocalTime(&now);
        wchar_t today[64];
        // The format comes from the expectation and must take three integers in the order year,
        // month, day.
        swprintf(today, 64, m_e.dateFormat.c_str(), now.wYear, now.wMonth, now.wDay);
        // Compares the beginning only, so a time or other text may follow the date.
        if (text.compare(0, U8(today).size(), U8(today)) != 0)
            Problem("the date line \"" + text + "\" does not begin with today's date " + U8(today));
    }

    void ConsoleFiles() {
        if (m_e.consoleFiles.empty())
            return;
        // The log is read from the model file. The result of ReadJson is not tested: with no
        // readable log the loops find no entry, and each expected file is reported as never
        // written.
        Json::Value root;
        std::wstring error;
        simmachine::ModelFile(m_m.modelPath).ReadJson(root, error);
        // Finds the volume with the lowest partition number that has a folder, whatever the order
        // in the model: with partitions 3 and 1 it is 1.
        const simmachine::Volume* first = nullptr;
        for (const simmachine::Volume& v : m_m.volumes)
            if (v.disk == m_e.disk && !v.folder.empty() && (first == nullptr || v.partition < first->partition))
                first = &v;
        for (const CopiedFile& f : m_e.consoleFiles) {
            bool logged = false;
            // Action, disk and file name must all match in the same entry; a write of this file to
            // another disk does not count.
            for (const Json::Value& entry : root["log"])
                logged = logged || (entry["action"].asString() == "qvwrite" && entry["disk"].asInt() == m_e.disk &&
                                    entry["file"].asString() == U8(f.onStick));
            if (!logged)
                Problem("the console tool never wrote " + U8(f.onStick) + " to disk " + std::to_string(m_e.disk));
            else if (first != nullptr)
                SameFile(first->folder, f, "console-written file");
        }
    }

    // Partition 0 in the expectation means that there is no final partition to check. A wrong
    // label is noted and the check goes on, while a bad root ends it before the copies are
    // compared.
    void Final() {
        if (m_e.finalPartition == 0)
            return;
        const simmachine::Volume* v = m_m.FindVolume(m_e.disk, m_e.finalPartition);
        if (v == nullptr) {
            Problem("the final partition " + std::to_string(m_e.finalPartition) + " has no volume");
            return;
        }
        if (v->label != m_e.label)
            Problem("the final partition's label is \"" + U8(v->label) + "\", not \"" + U8(m_e.label) + "\"");
        std::wstring root = m_e.targetRoot;
        if (root.empty()) {
            Problem("the make handed back an empty root");
            return;
        }
        // "E:" and "E:\" are accepted, anything after that is not. The letter must also be one of
        // the final partition's own.
        wchar_t l = simmachine::ParseLetter(root.substr(0, 2));
        if (l == 0 || (root.size() > 2 && root.substr(2) != L"\\") || !v->HasLetter(l)) {
            Problem("the handed-back root " + U8(root) + " is not the final partition's");
            return;
        }
        // The files are read from the folder behind the volume, so the check does not depend on
        // the drive letter.
        for (const CopiedFile& f : m_e.imageCopies)
            SameFile(v->folder, f, "image copy");
    }

    // The signature is kept twice, in the model and in bytes 440 to 443 of sector 0. It must
    // differ from the old one in the model and be the same in both places. An old value of 0
    // switches off the two comparisons, but the sector must still be readable.
    void Signature() {
        std::vector<BYTE> sector(512);
        if (!ReadSector(0, sector)) {
            Problem("sector 0 cannot be read");
            return;
        }
        DWORD onDisk = 0;
        memcpy(&onDisk, &sector[440], 4);
        if (m_e.signatureBefore != 0 && m_disk->signature == m_e.signatureBefore)
            Problem("the disk signature is still the old one");
        if (m_e.signatureBefore != 0 && onDisk != m_disk->signature)
            Problem("sector 0's signature is not the model's");
    }

    // The size of the vector says how much is read, and a short read counts as a failure. Write
    // sharing lets the image be opened while another handle has it open for writing.
    bool ReadSector(ULONGLONG offset, std::vector<BYTE>& bytes) {
        HANDLE h = CreateFileW(m_disk->imagePath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        LARGE_INTEGER at;
        at.QuadPart = (LONGLONG)offset;
        DWORD n = 0;
        bool ok = SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ReadFile(h, bytes.data(), (DWORD)bytes.size(), &n, nullptr) &&
                  n == bytes.size();
        CloseHandle(h);
        return ok;
    }

    // Follows the way a start takes: boot code in sector 0, the one active partition, its loader
    // file, the image named there and that image's digest. Each step needs the one before it, so
    // the first problem ends the check.
    void Boots(const std::wstring& peRoot) {
        std::vector<BYTE> sector(512);
        if (!ReadSector(0, sector) || sector[510] != 0x55 || sector[511] != 0xAA ||
            memcmp(sector.data(), bootprep::kBootCodeMark, sizeof(bootprep::kBootCodeMark)) != 0) {
            Problem("does not boot: sector 0 holds no boot code ending in 0x55AA");
            return;
        }
        const simmachine::Partition* active = nullptr;
        int count = 0;
        for (const simmachine::Partition* p : Real())
            if (p->boot) {
                active = p;
                ++count;
            }
        // None and more than one are both wrong, since the loader is looked for on a single
        // partition.
        if (count != 1) {
            Problem("does not boot: " + std::to_string(count) + " partitions are active");
            return;
        }
        const simmachine::Volume* v = m_m.FindVolume(m_e.disk, active->number);
        if (v == nullptr || v->folder.empty()) {
            Problem("does not boot: the active partition has no volume");
            return;
        }
        // A missing loader gives an empty text, which contains no "pe=" either, so both cases end
        // in the same message.
        std::string loader = ReadText(v->folder + L"\\" + m_e.loaderFile);
        size_t at = loader.find("pe=");
        if (at == std::string::npos) {
            Problem("does not boot: no loader file " + U8(m_e.loaderFile) + " naming a PE image");
            return;
        }
        // Takes what stands between "pe=" and the end of the line. In "t=5\r\npe=\pe\a.wim\r\n"
        // the key is at 5 and the line end at 17, which leaves 17 - 5 - 3 = 9 characters. Without
        // a line end the length becomes huge and substr stops at the end of the text.
        std::string image = loader.substr(at + 3, loader.find_first_of("\r\n", at) - at - 3);
        // The folder is joined with a backslash below, so "\pe\a.wim" is cut to "pe\a.wim".
        while (!image.empty() && (image[0] == '\\' || image[0] == '/'))
            image.erase(0, 1);
        std::wstring path = v->folder + L"\\" + simmachine::Utf8ToWide(image);
        if (!IsFile(path)) {
            Problem("does not boot: the loader's PE image " + image + " is not on the stick");
            return;
        }
        // The INI lies on the PE partition, which need not be the active one. Without a root or an
        // INI name there are no keys to look at, and the image counts as unmatched.
        std::wstring ini = peRoot.empty() || m_e.digestIni.empty() ? std::wstring() : peRoot + L"\\" + m_e.digestIni;
        std::string digest = Upper(Md5(path));
        bool matched = false;
        // The loader names a file and not a record id, so the digest of any key may match.
        for (const std::wstring& key : ini.empty() ? std::vector<std::wstring>() : DigestKeys(ini))
            matched = matched || DigestFor(ini, key) == digest;
        if (!matched)
            Problem("does not boot: the PE image " + image + " matches no digest of the digest INI");
    }

    const simmachine::Machine& m_m;
    const StickExpect& m_e;
    const simmachine::Disk* m_disk = nullptr;
    std::vector<std::string> m_problems;
};

// Adds each file below the folder with its full path and MD5 digest. A folder that cannot be
// listed adds nothing.
void Walk(const std::wstring& folder, std::vector<std::pair<std::wstring, std::string>>& out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::wstring name = data.cFileName;
        // These two entries lead back to the folder itself and its parent; following them would
        // never end.
        if (name == L"." || name == L"..")
            continue;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            Walk(folder + L"\\" + name, out);
        else
            out.push_back({folder + L"\\" + name, Md5(folder + L"\\" + name)});
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

}  // namespace

std::vector<std::string> CheckStick(const simmachine::Machine& machine, const StickExpect& expect) {
    return Checker(machine, expect).Run();
}

// Reads the model first. If that fails, the reason is returned as the only problem, so an
// unreadable model cannot pass for a good stick.
std::vector<std::string> CheckStick(const std::wstring& modelPath, const StickExpect& expect) {
    simmachine::Machine machine;
    std::wstring error;
    if (!simmachine::ModelFile(modelPath).Read(machine, error))
        return {"the model cannot be read: " + U8(error)};
    return CheckStick(machine, expect);
}

// Leaves out the disk that the make may change and records the others three ways: the image files,
// the files in the volumes' folders and the model's JSON entries. The last kind catches a new
// label or letter that touches no file.
MachineSnapshot TakeSnapshot(const simmachine::Machine& machine, int exceptDisk) {
    MachineSnapshot s;
    for (const simmachine::Disk& d : machine.disks)
        if (d.number != exceptDisk)
            s.digests.push_back({d.imagePath, Md5(d.imagePath)});
    for (const simmachine::Volume& v : machine.volumes)
        if (v.disk != exceptDisk && !v.folder.empty())
            Walk(v.folder, s.digests);
    // The model's records of the other disks and their volumes (labels, letters, attributes).
    Json::Value root;
    std::wstring error;
    simmachine::ModelFile(machine.modelPath).ReadJson(root, error);
    for (const Json::Value& d : root["disks"])
        if (d["number"].asInt() != exceptDisk)
            s.digests.push_back({L"model: disk " + std::to_wstring(d["number"].asInt()), simmachine::ToJsonText(d)});
    for (const Json::Value& v : root["volumes"])
        if (v["disk"].asInt() != exceptDisk)
            s.digests.push_back({L"model: volume " + std::to_wstring(v["disk"].asInt()) + L"-" +
                                     std::to_wstring(v["partition"].asUInt()),
                                 simmachine::ToJsonText(v)});
    // Sorted, so the comparison does not depend on the order in which folders and model list their
    // entries.
    std::sort(s.digests.begin(), s.digests.end());
    return s;
}

std::vector<std::string> CompareSnapshot(const simmachine::Machine& machine, const MachineSnapshot& before,
                                         int exceptDisk) {
    std::vector<std::string> problems;
    MachineSnapshot now = TakeSnapshot(machine, exceptDisk);
    if (now.digests != before.digests) {
        // Built only when the lists differ, to find by name what went away, changed or appeared.
        // For entries of the model the message shows the old and new text, for files just the
        // name.
        std::map<std::wstring, std::string> a(before.digests.begin(), before.digests.end()),
            b(now.digests.begin(), now.digests.end());
        for (const auto& x : a)
            if (!b.count(x.first))
                problems.push_back(U8(x.first) + " went away");
            else if (b[x.first] != x.second)
                problems.push_back(U8(x.first) + " changed" +
                                   (x.first.compare(0, 6, L"model:") == 0 ? ": " + x.second + " -> " + b[x.first] : ""));
        for (const auto& x : b)
            if (!a.count(x.first))
                problems.push_back(U8(x.first) + " appeared");
    }
    Json::Value root;
    std::wstring error;
    simmachine::ModelFile(machine.modelPath).ReadJson(root, error);
    // Finds changes that the digests cannot show, for example one that was undone before the
    // second snapshot. The whole log is searched, so entries older than the first snapshot count
    // as well.
    for (const Json::Value& entry : root["log"]) {
        // A tool's change, a dismount, new attributes, a device restart...
        std::string action = entry["action"].asString();
        // An entry without a disk number is passed over; read as a number, the missing value would
        // be 0 and be reported as disk 0.
        if (entry["disk"].isInt() && entry["disk"].asInt() != exceptDisk)
            problems.push_back(action + " changed disk " + std::to_string(entry["disk"].asInt()) +
                               (entry["change"].isString() ? ": " + entry["change"].asString() : std::string()));
    }
    return problems;
}

}  // namespace stickcheck
