// The model file: clear errors for bad models (the program must not start on
// them), the choice made by InitPlatform, failures the model asks for, and
// edits from several processes under one lock.

#include "tests/simmachine/SimTestSupport.h"

#include "core/Platform.h"

#include <set>
#include <utility>

namespace
{
const char kChildModel[] = "QUORVAN_SIM_CHILD_MODEL";
const char kChildTag[] = "QUORVAN_SIM_CHILD_TAG";
const int kEditsPerChild = 40;

// A small consistent model; each bad case changes one thing in it.
std::string Model(const std::string& disks, const std::string& volumes)
{
    return "{\"firmware\": \"bios\", \"memory_mb\": 2048, \"disks\": [" + disks + "], \"volumes\": [" + volumes +
           "]}";
}

const std::string kDisk =
    "{\"number\": 0, \"bus\": \"sata\", \"size\": 1073741824, \"style\": \"mbr\", \"partitions\": ["
    "{\"number\": 1, \"offset\": 1048576, \"length\": 536870912, \"type\": 7}]}";
const std::string kVolume = "{\"disk\": 0, \"partition\": 1, \"letter\": \"D\"}";

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}
}

TEST(MachineModel, BadModelsAreRefusedWithAClearError)
{
    struct Case
    {
        const char* what;
        std::string text; // empty: no file at all
        const char* error;
    } cases[] = {
        {"a missing file", "", "does not exist"},
        {"an empty file", " ", "not valid JSON"},
        {"malformed JSON", "{\"firmware\": \"bios\",", "not valid JSON"},
        {"a volume on an unknown disk", Model(kDisk, Replace(kVolume, "\"disk\": 0", "\"disk\": 5")),
         "names disk 5, which the model does not have"},
        {"a volume on an unknown partition", Model(kDisk, Replace(kVolume, "\"partition\": 1", "\"partition\": 4")),
         "names partition 4, which disk 0 does not have"},
        {"a partition outside its disk", Model(Replace(kDisk, "536870912", "2147483648"), kVolume),
         "does not lie inside the disk"},
        {"overlapping partitions",
         Model(Replace(kDisk, "\"type\": 7}", "\"type\": 7}, {\"number\": 2, \"offset\": 2097152, \"length\": 1048576, "
                                              "\"type\": 7}"),
               kVolume),
         "overlaps partition 1"},
        {"a letter used twice",
         Model(Replace(kDisk, "\"type\": 7}", "\"type\": 7}, {\"number\": 2, \"offset\": 537919488, "
                                              "\"length\": 1048576, \"type\": 7}"),
               kVolume + ", {\"disk\": 0, \"partition\": 2, \"temp_letter\": \"D\"}"),
         "letter D: is used twice"},
        {"two volumes in one folder",
         Model(Replace(kDisk, "\"type\": 7}", "\"type\": 7}, {\"number\": 2, \"offset\": 537919488, "
                                              "\"length\": 1048576, \"type\": 7}"),
               "{\"disk\": 0, \"partition\": 1, \"folder\": \"v\"}, {\"disk\": 0, \"partition\": 2, \"folder\": \"v\"}"),
         "is the folder of another volume"},
        {"the Unix root's letter", Model(kDisk, Replace(kVolume, "\"D\"", "\"Z\"")), "kept for the Wine prefix"},
        {"a folder for C:", Model(kDisk, Replace(kVolume, "\"D\"", "\"C\", \"folder\": \"c\"")),
         "C: is the Wine prefix's own drive"},
        {"a folder outside the model's", Model(kDisk, Replace(kVolume, "\"D\"", "\"D\", \"folder\": \"../elsewhere\"")),
         "must stay inside the model's folder"},
        {"a misspelt field", Model(Replace(kDisk, "\"bus\"", "\"buss\": 1, \"bus\""), kVolume), "unknown field \"buss\""},
        {"an unknown firmware", Replace(Model(kDisk, kVolume), "\"bios\"", "\"efi\""), "must be bios or uefi"},
        {"two disks with one number", Model(kDisk + ", " + kDisk, kVolume), "disk number 0 is used twice"},
        {"a decryption that takes no time",
         Model(kDisk, Replace(kVolume, "\"D\"", "\"D\", \"decryption_seconds\": 0")), "must be a number above 0"},
        {"a frozen flag that is no flag",
         Model(kDisk, Replace(kVolume, "\"D\"", "\"D\", \"decryption_frozen\": 1")), "must be true or false"},
        {"an unknown tool fault", Model(Replace(kDisk, "\"bus\"", "\"tool_faults\": {\"slow\": true}, \"bus\""), kVolume),
         "unknown field \"slow\""},
        {"a negative count of failing runs",
         Model(Replace(kDisk, "\"bus\"", "\"tool_faults\": {\"fail_runs\": -1}, \"bus\""), kVolume),
         "fail_runs: must lie between 0 and 1000"},
        {"a volume in use that is no yes or no", Model(kDisk, Replace(kVolume, "\"D\"", "\"D\", \"in_use\": 1")),
         "in_use: must be true or false"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        std::wstring path = folder / L"machine.json";
        if (!c.text.empty())
        {
            ASSERT_TRUE(WriteBytes(path, c.text));
        }
        std::wstring error;
        std::unique_ptr<IPlatform> platform = simmachine::CreateSimPlatform(path, error);
        EXPECT_EQ(platform, nullptr);
        std::string text = simmachine::WideToUtf8(error);
        EXPECT_NE(text.find(c.error), std::string::npos) << text;
        // The error names the file, so the user knows which model is wrong.
        EXPECT_NE(text.find(simmachine::WideToUtf8(path)), std::string::npos) << text;
        // Nothing was created beside it.
        EXPECT_EQ(GetFileAttributesW((folder / L"images").c_str()), INVALID_FILE_ATTRIBUTES);
    }
    // The good model the cases start from is accepted.
    ScratchFolder folder;
    ASSERT_TRUE(WriteBytes(folder / L"machine.json", Model(kDisk, kVolume)));
    std::wstring error;
    EXPECT_NE(simmachine::CreateSimPlatform(folder / L"machine.json", error), nullptr) << simmachine::WideToUtf8(error);
}

TEST(MachineModel, InitPlatformChoosesOnceFromTheEnvironment)
{
    ScratchFolder folder;
    std::wstring missing = folder / L"absent.json";
    SetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, missing.c_str());
    std::wstring error = InitPlatform();
    EXPECT_NE(error.find(missing), std::wstring::npos) << simmachine::WideToUtf8(error);
    EXPECT_EQ(InitPlatform(), error);
    ShutdownPlatform();

    // A Unix path (as scripts give it) names the model as well.
    ScratchMachine machine(L"bios-mbr-desktop");
    std::string unixPath;
    ASSERT_TRUE(simmachine::UnixPathOf(machine.ModelPath(), unixPath));
    SetEnvironmentVariableA("QUORVAN_MACHINE", unixPath.c_str());
    EXPECT_EQ(InitPlatform(), L"");
    EXPECT_EQ(Platform().GetLogicalDrives(), (1u << 2) | (1u << 3));
    ASSERT_TRUE(WriteBytes(L"D:\\init-platform.txt", "here"));
    ShutdownPlatform();
    // Unloading removed the letter (another machine may take D: at once, never this folder).
    EXPECT_EQ(ReadBytes(L"D:\\init-platform.txt"), "<missing>");
    EXPECT_EQ(ReadBytes(machine / L"volumes\\d\\init-platform.txt"), "here");

    // No model: the real calls, which list the prefix's Z: (a model never does).
    SetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, NULL);
    EXPECT_EQ(InitPlatform(), L"");
    EXPECT_NE(Platform().GetLogicalDrives() & (1u << 25), 0u);
    ShutdownPlatform();
}

// During exit the machine is shut down while late callers may still ask it
// something: they get failures, and the machine (with its letters) stays gone.
TEST(MachineModel, PlatformAfterShutdownFailsAndNeverLoadsTheMachineAgain)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    SetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, machine.ModelPath().c_str());
    ASSERT_EQ(InitPlatform(), L"");
    ASSERT_TRUE(WriteBytes(L"D:\\late-caller.txt", "here"));
    ShutdownPlatform();

    SetLastError(0);
    EXPECT_EQ(Platform().GetLogicalDrives(), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_READY);
    EXPECT_EQ(Platform().CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     NULL, OPEN_EXISTING, 0, NULL),
              INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Platform().DefineDosDeviceW(DDD_RAW_TARGET_PATH, L"F:", L"\\Device\\Harddisk0\\Partition3"));
    EXPECT_FALSE(Platform().ExitWindowsEx(EWX_REBOOT, 0));
    // Not loaded again behind the caller's back: D: stays unbound.
    EXPECT_EQ(ReadBytes(L"D:\\late-caller.txt"), "<missing>");
    std::string log;
    EXPECT_EQ(machine.Simctl(L"log", &log), 0);
    EXPECT_EQ(log, "");

    // Only an explicit choice brings a machine back.
    SetEnvironmentVariableW(QUORVAN_MACHINE_VARIABLE, NULL);
    EXPECT_EQ(InitPlatform(), L"");
    EXPECT_NE(Platform().GetLogicalDrives() & (1u << 25), 0u);
}

TEST(MachineModel, RequestsTheModelMarksFailingFail)
{
    ScratchMachine machine(L"uefi-gpt-laptop");
    std::wstring error;
    ASSERT_TRUE(simmachine::ModelFile(machine.ModelPath())
                    .Edit(
                        [](Json::Value& root, std::wstring&) {
                            root["disks"][0]["fail"].append("media_types");
                            root["disks"][0]["fail"].append("interface_detail");
                            root["volumes"][1]["fail"].append("lock");
                            root["volumes"][4]["fail"].append("device_number");
                            return true;
                        },
                        error))
        << simmachine::WideToUtf8(error);
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    HANDLE disk = p->CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                 OPEN_EXISTING, 0, NULL);
    std::vector<BYTE> media(520);
    DWORD returned = 0;
    EXPECT_FALSE(p->DeviceIoControl(disk, IOCTL_STORAGE_GET_MEDIA_TYPES_EX, NULL, 0, media.data(), 520, &returned,
                                    NULL));
    STORAGE_DEVICE_NUMBER number = {};
    EXPECT_TRUE(p->DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number), &returned,
                                   NULL));
    p->CloseHandle(disk);
    HANDLE c = p->CreateFileW(L"\\\\.\\C:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                              NULL);
    EXPECT_FALSE(p->DeviceIoControl(c, FSCTL_LOCK_VOLUME, NULL, 0, NULL, 0, &returned, NULL));
    EXPECT_TRUE(p->DeviceIoControl(c, FSCTL_DISMOUNT_VOLUME, NULL, 0, NULL, 0, &returned, NULL));
    p->CloseHandle(c);
    HANDLE d = p->CreateFileW(L"\\\\.\\D:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0,
                              NULL);
    EXPECT_FALSE(p->DeviceIoControl(d, IOCTL_STORAGE_GET_DEVICE_NUMBER, NULL, 0, &number, sizeof(number), &returned,
                                    NULL));
    p->CloseHandle(d);

    // Disk 0 is second in the walk; its failing detail ends the walk there.
    HDEVINFO set = p->SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    std::vector<BYTE> buffer(1024);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    for (DWORD i = 0; i < 2; ++i)
    {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        ASSERT_TRUE(p->SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_DISK, i, &data));
        detail->cbSize = sizeof(*detail);
        EXPECT_EQ(p->SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 1024, NULL, NULL) != FALSE, i == 0);
    }
    p->SetupDiDestroyDeviceInfoList(set);
}

TEST(MachineModel, AChangeThatBreaksTheModelIsNotWritten)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    simmachine::ModelFile model(machine.ModelPath());
    std::string before = ReadBytes(machine.ModelPath());
    std::wstring error;
    EXPECT_FALSE(model.Edit(
        [](Json::Value& root, std::wstring&) {
            root["volumes"][0]["letter"] = "D";
            return true;
        },
        error));
    EXPECT_NE(simmachine::WideToUtf8(error).find("is used twice"), std::string::npos) << simmachine::WideToUtf8(error);
    EXPECT_EQ(ReadBytes(machine.ModelPath()), before);
}

// Run by ConcurrentEditsFromTwoProcessesLoseNothing in child processes.
TEST(MachineModelChild, AppendsLogEntries)
{
    const char* model = getenv(kChildModel);
    const char* tag = getenv(kChildTag);
    if (model == nullptr || tag == nullptr)
        GTEST_SKIP() << "runs only as a child of ConcurrentEditsFromTwoProcessesLoseNothing";
    simmachine::ModelFile file(simmachine::Utf8ToWide(model));
    for (int i = 0; i < kEditsPerChild; ++i)
    {
        Json::Value details;
        details["tag"] = tag;
        details["sequence"] = i;
        std::wstring error;
        ASSERT_TRUE(file.AppendLog("child", details, error)) << simmachine::WideToUtf8(error);
    }
}

TEST(MachineModel, ConcurrentEditsFromTwoProcessesLoseNothing)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    SetEnvironmentVariableA(kChildModel, simmachine::WideToUtf8(machine.ModelPath()).c_str());
    std::vector<std::pair<HANDLE, std::string>> children;
    for (const char* tag : {"first", "second"})
    {
        SetEnvironmentVariableA(kChildTag, tag);
        std::wstring line = std::wstring(L"\"") + self + L"\" --gtest_filter=MachineModelChild.AppendsLogEntries";
        STARTUPINFOW si = {};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi = {};
        ASSERT_TRUE(CreateProcessW(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &si, &pi));
        CloseHandle(pi.hThread);
        children.emplace_back(pi.hProcess, tag);
    }
    SetEnvironmentVariableA(kChildModel, NULL);
    SetEnvironmentVariableA(kChildTag, NULL);
    for (auto& child : children)
    {
        ASSERT_EQ(WaitForSingleObject(child.first, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(child.first, &code);
        EXPECT_EQ(code, 0u) << child.second;
        CloseHandle(child.first);
    }
    Json::Value root;
    std::wstring error;
    ASSERT_TRUE(simmachine::ModelFile(machine.ModelPath()).ReadJson(root, error));
    std::set<std::pair<std::string, int>> seen;
    for (const Json::Value& entry : root["log"])
        seen.insert(std::make_pair(entry["tag"].asString(), entry["sequence"].asInt()));
    EXPECT_EQ(root["log"].size(), 2u * kEditsPerChild);
    EXPECT_EQ(seen.size(), 2u * kEditsPerChild);
    // The rest of the model came through all those rewrites whole.
    EXPECT_EQ(machine.Read().volumes.size(), 3u);
}
