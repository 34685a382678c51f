// manage-bde: the stand-in for the system's volume-encryption tool on the
// simulated machine. It takes the two command lines the program uses:
//
//   manage-bde -off X:      start turning protection off on volume X:
//   manage-bde -status [X:] report the volume (every lettered one without X:)
//
// "-off" starts the model's decryption: the volume reads as being decrypted
// and its encrypted share falls to 0 over the volume's decryption time, then
// it reads as off (simmachine/README.md). "-status" prints the report in the
// system tool's shape, one "Name: value" line per fact under a "Volume X:"
// line, with the share as "Percentage Encrypted: 42.5%".
//
// Ends with 0 on success and 1 on every failure (the reason on standard
// error): a bad command line, no simulated machine, a volume the model lacks,
// "-off" on a volume that is not encrypted. The model's volume "fail" entries
// encryption_off and encryption_status make those commands fail for a test.
// Output is ASCII, read by the program through its ANSI code page.

#include "simmachine/MachineOps.h"
#include "simmachine/Model.h"
#include "simmachine/Text.h"

#include <stdio.h>

#include <string>
#include <vector>

using namespace simmachine;

namespace
{
const wchar_t kMachineVariable[] = L"QUORVAN_MACHINE";

void Out(FILE* stream, const std::wstring& text)
{
    std::string bytes = WideToUtf8(text);
    fwrite(bytes.data(), 1, bytes.size(), stream);
    fflush(stream);
}

int Fail(const std::wstring& why)
{
    Out(stderr, L"ERROR: " + why + L"\r\n");
    return 1;
}

int Usage()
{
    Out(stderr, L"usage: manage-bde -status [X:] | manage-bde -off X:\r\n");
    return 1;
}

std::wstring ModelPath()
{
    wchar_t value[2048];
    DWORD n = GetEnvironmentVariableW(kMachineVariable, value, 2048);
    return n > 0 && n < 2048 ? std::wstring(value, n) : std::wstring();
}

// "X:" exactly.
wchar_t DriveOf(const std::wstring& text)
{
    if (text.size() != 2 || text[1] != L':' || !iswalpha(text[0]))
        return 0;
    return (wchar_t)towupper(text[0]);
}

std::wstring Field(const wchar_t* name, const std::wstring& value)
{
    std::wstring line = L"    ";
    line += name;
    line += L":";
    line.append(22 > wcslen(name) + 1 ? 22 - wcslen(name) - 1 : 1, L' ');
    return line + value + L"\r\n";
}

std::wstring Number(double value, int decimals)
{
    wchar_t text[64];
    _snwprintf(text, 64, L"%.*f", decimals, value);
    text[63] = 0;
    return text;
}

std::wstring Report(const Machine& machine, const Volume& v)
{
    int value = 0;
    double percent = 0;
    v.ProtectionAt(ModelClockMs(), value, percent);

    const wchar_t* conversion = L"Fully Decrypted";
    bool protectedNow = false;
    switch (value)
    {
    case 1: case 6: case 8:
        conversion = L"Fully Encrypted";
        protectedNow = value != 8;
        break;
    case 3:
        conversion = L"Encryption in Progress";
        break;
    case 4:
        conversion = v.decryptionFrozen ? L"Decryption Paused" : L"Decryption in Progress";
        break;
    case 5:
        conversion = L"Fully Encrypted"; // protection suspended
        break;
    default:
        percent = 0;
        break;
    }
    if ((value == 1 || value == 5 || value == 6 || value == 8) && v.protectionPercent == 0 && v.decryptionStarted == 0)
        percent = 100;
    const bool encrypted = value != 0 && value != 2;

    const Disk* disk = machine.FindDisk(v.disk);
    const Partition* partition = disk != NULL ? disk->FindPartition(v.partition) : NULL;
    const double gb = partition != NULL ? (double)partition->length / (1024.0 * 1024.0 * 1024.0) : 0;
    const wchar_t letter = v.letter != 0 ? v.letter : v.tempLetter;

    std::wstring text = L"Volume ";
    text += letter;
    text += L": [" + v.label + L"]\r\n";
    text += v.letter == L'C' ? L"[OS Volume]\r\n\r\n" : L"[Data Volume]\r\n\r\n";
    text += Field(L"Size", Number(gb, 2) + L" GB");
    text += Field(L"BitLocker Version", encrypted ? L"2.0" : L"None");
    text += Field(L"Conversion Status", conversion);
    text += Field(L"Percentage Encrypted", Number(percent, 1) + L"%");
    text += Field(L"Encryption Method", encrypted ? L"XTS-AES 128" : L"None");
    text += Field(L"Protection Status", protectedNow ? L"Protection On" : L"Protection Off");
    text += Field(L"Lock Status", value == 6 ? L"Locked" : L"Unlocked");
    text += Field(L"Identification Field", encrypted ? L"Unknown" : L"None");
    text += Field(L"Key Protectors", encrypted ? L"Numerical Password" : L"None Found");
    return text + L"\r\n";
}

int Status(const ModelFile& model, wchar_t letter)
{
    Machine machine;
    std::wstring error;
    if (!model.Read(machine, error))
        return Fail(L"the simulated machine's model cannot be read: " + error);
    std::wstring text = L"Volume encryption tool (stand-in on the simulated machine)\r\n\r\n";
    if (letter == 0)
    {
        text += L"Disk volumes that can be protected:\r\n";
        for (const Volume& v : machine.volumes)
            if ((v.letter != 0 || v.tempLetter != 0) && machine.DiskEnabled(v.disk))
                text += Report(machine, v);
        Out(stdout, text);
        return 0;
    }
    const Volume* v = machine.FindVolumeByLetter(letter);
    if (v == NULL)
        return Fail(std::wstring(L"the volume ") + letter + L": could not be found");
    if (v->Fails("encryption_status"))
        return Fail(std::wstring(L"the status of volume ") + letter + L": could not be read (simulated failure)");
    Out(stdout, text + Report(machine, *v));
    return 0;
}

int Off(const ModelFile& model, wchar_t letter)
{
    Machine machine;
    std::wstring error;
    if (!model.Read(machine, error))
        return Fail(L"the simulated machine's model cannot be read: " + error);
    const Volume* v = machine.FindVolumeByLetter(letter);
    if (v == NULL)
        return Fail(std::wstring(L"the volume ") + letter + L": could not be found");
    if (v->Fails("encryption_off"))
        return Fail(std::wstring(L"protection of volume ") + letter + L": could not be turned off (simulated failure)");
    if (!StartDecryption(model, letter, error))
        return Fail(error);
    Out(stdout, L"Volume encryption tool (stand-in on the simulated machine)\r\n\r\nDecryption is now in progress.\r\n");
    return 0;
}
}

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty() || args.size() > 2)
        return Usage();
    const std::wstring verb = Lower(args[0]);
    wchar_t letter = 0;
    if (args.size() == 2 && (letter = DriveOf(args[1])) == 0)
        return Fail(L"\"" + args[1] + L"\" is not a drive letter and a colon");
    const bool off = verb == L"-off" || verb == L"/off";
    const bool status = verb == L"-status" || verb == L"/status";
    if (!(off && letter != 0) && !status)
        return Usage();

    const std::wstring modelPath = ModelPath();
    if (modelPath.empty())
        return Fail(L"no simulated machine: QUORVAN_MACHINE names no model, and this stand-in never works on a real "
                    L"machine");
    ModelFile model(modelPath);
    return off ? Off(model, letter) : Status(model, letter);
}
