// The stand-in boot-store tool run on its own, against the model of a fixture
// machine (the tool reads the model; the machine need not run), and the boot
// check that the boot-entry tests rely on.

#include <string>

#include "bootstore/BootCheck.h"
#include "bootstore/Store.h"
#include "tests/disk/BootTestSupport.h"

namespace {

const wchar_t kWindowsEntry[] = L"{3D2A5F1B-8C47-4E96-A0B3-1F6E2D7C9A84}";
const wchar_t kNewEntry[] = L"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D}";
const wchar_t kNewOptions[] = L"{0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E}";

class BootStoreTool : public ::testing::Test {
protected:
    void SetUp() override {
        m_machine = TestMachine::FromFixture(L"boot-mbr-desktop");
        m_store = *m_machine / L"volumes\\system-reserved\\Boot\\BCD";
        m_original = ReadFileBytes(m_store);
        ASSERT_NE(m_original, "<missing>");
        m_model.reset(new ScopedVariable(L"QUORVAN_MACHINE", m_machine->ModelPath()));
    }

    ToolResult RunStore(const std::wstring& command, const std::wstring& store = std::wstring()) {
        return RunTool(BootStoreToolPath(),
                       L"/store \"" + (store.empty() ? m_store : store) + L"\" " + command);
    }

    bootstore::Store Load() {
        bootstore::Store store;
        std::wstring error;
        EXPECT_EQ(store.Load(m_store, error), bootstore::LoadResult::Ok) << simmachine::WideToUtf8(error);
        return store;
    }

    std::unique_ptr<TestMachine> m_machine;
    std::unique_ptr<ScopedVariable> m_model;
    std::wstring m_store;
    std::string m_original;
};

TEST_F(BootStoreTool, RefusedCommandsEndWithOneAndChangeNothing) {
    const std::wstring missing = *m_machine / L"volumes\\d\\Boot\\BCD";
    struct Case {
        const char* what;
        std::wstring command;
        std::wstring store;  // empty: the fixture's store
        const char* reason;  // part of the message on standard error
    } cases[] = {
        {"missing store", std::wstring(L"/set ") + kWindowsEntry + L" description x", missing, "could not be opened"},
        {"unknown identifier", std::wstring(L"/set ") + kNewEntry + L" description x", L"", "does not exist"},
        {"unknown identifier to delete", std::wstring(L"/delete ") + kNewEntry, L"", "does not exist"},
        {"existing identifier", std::wstring(L"/create ") + kWindowsEntry + L" /d x /application osloader", L"",
         "already exists"},
        {"identifier that is no GUID", L"/create {123} /d x /device", L"", "not a GUID"},
        {"unknown element", std::wstring(L"/set ") + kWindowsEntry + L" bogus 1", L"", "not recognised"},
        {"letter of no volume", std::wstring(L"/set ") + kWindowsEntry + L" device partition=Q:", L"",
         "not a volume"},
        {"ramdisk without options", std::wstring(L"/set ") + kWindowsEntry + L" device ramdisk=[D:]\\a.wim", L"",
         "not of the form"},
        {"time-out that is no number", L"/timeout soon", L"", "not a number"},
        {"words after the value", std::wstring(L"/set ") + kWindowsEntry + L" path \\a \\b", L"", "not valid"},
        {"boot manager deleted", L"/delete {bootmgr}", L"", "cannot be deleted"},
        {"unknown command", L"/export x", L"", "unknown command"},
    };
    for (const Case& c : cases) {
        ToolResult r = RunStore(c.command, c.store);
        EXPECT_EQ(r.code, 1) << c.what;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << c.what << ": " << r.err;
        EXPECT_EQ(ReadFileBytes(m_store), m_original) << c.what;
    }
    EXPECT_FALSE(FileExists(missing)) << "a missing store is never made";
}

TEST_F(BootStoreTool, NeverTouchesAStoreItDidNotWriteOrARealMachine) {
    // A real store is a registry hive.
    const std::string hive = std::string("regf\x01\x00\x00\x00", 8) + std::string(4088, '\0');
    ASSERT_TRUE(WriteFileBytes(m_store, hive));
    ToolResult r = RunStore(L"/timeout 5");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("not a boot store"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(m_store), hive);

    ASSERT_TRUE(WriteFileBytes(m_store, m_original));
    m_model.reset();  // no simulated machine
    r = RunStore(L"/timeout 5");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("no simulated machine"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFileBytes(m_store), m_original);

    r = RunTool(BootStoreToolPath(), L"/timeout 5");
    EXPECT_EQ(r.code, 1) << "a command line without /store never reaches the system's store";
}

TEST_F(BootStoreTool, BuildsAnEntryThatNamesPartitionsByIdentity) {
    const std::wstring ramdisk = std::wstring(L"\"ramdisk=[D:]\\QuorvanData\\pe.wim,") + kNewOptions + L"\"";
    const std::wstring commands[] = {
        std::wstring(L"/create ") + kNewOptions + L" /d \"Quorvan PE 系统重装\" /device",
        std::wstring(L"/set ") + kNewOptions + L" ramdisksdidevice partition=D:",
        std::wstring(L"/set ") + kNewOptions + L" ramdisksdipath \"\\QuorvanData\\boot.sdi\"",
        std::wstring(L"/create ") + kNewEntry + L" /d \"Quorvan PE 系统重装\" /application osloader",
        std::wstring(L"/set ") + kNewEntry + L" device " + ramdisk,
        std::wstring(L"/set ") + kNewEntry + L" winpe yes",
        std::wstring(L"/displayorder ") + kNewEntry + L" /addfirst",
        std::wstring(L"/default ") + kNewEntry,
        L"/timeout 5",
    };
    for (const std::wstring& c : commands) {
        ToolResult r = RunStore(c);
        ASSERT_EQ(r.code, 0) << simmachine::WideToUtf8(c) << ": " << r.err;
    }
    bootstore::Store store = Load();
    const bootstore::Object* entry = store.Find(kNewEntry);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(simmachine::WideToUtf8(*entry->Find(L"description")), "Quorvan PE 系统重装");
    // D: is partition 3 of the disk with signature 5A3C1D0E.
    EXPECT_EQ(simmachine::WideToUtf8(*entry->Find(L"device")),
              "ramdisk=[mbr:5A3C1D0E:214854270976]\\QuorvanData\\pe.wim," + simmachine::WideToUtf8(kNewOptions));
    EXPECT_EQ(*entry->Find(L"winpe"), L"Yes");
    const bootstore::Object* manager = store.Find(L"{bootmgr}");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(*manager->Find(L"displayorder"), std::wstring(kNewEntry) + L" " + kWindowsEntry);
    EXPECT_EQ(*manager->Find(L"default"), kNewEntry);
    EXPECT_EQ(*manager->Find(L"timeout"), L"5");

    // The listing shows the partition by its present letter.
    ToolResult listing = RunStore(std::wstring(L"/enum ") + kNewEntry);
    EXPECT_EQ(listing.code, 0);
    EXPECT_NE(listing.out.find("ramdisk=[D:]\\QuorvanData\\pe.wim"), std::string::npos) << listing.out;

    // Deleting the entry takes every reference with it, so the boot manager
    // never names an entry that is gone.
    ASSERT_EQ(RunStore(std::wstring(L"/delete ") + kNewEntry).code, 0);
    store = Load();
    manager = store.Find(L"{bootmgr}");
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(store.Find(kNewEntry), nullptr);
    EXPECT_EQ(*manager->Find(L"displayorder"), kWindowsEntry);
    EXPECT_EQ(manager->Find(L"default"), nullptr);
}

TEST_F(BootStoreTool, RemovingWhatWasAddedGivesBackTheSameBytes) {
    const std::wstring commands[] = {
        std::wstring(L"/create ") + kNewOptions + L" /d PE /device",
        std::wstring(L"/set ") + kNewOptions + L" ramdisksdidevice partition=C:",
        std::wstring(L"/create ") + kNewEntry + L" /d PE /application osloader",
        std::wstring(L"/set ") + kNewEntry + L" nx OptIn",
        std::wstring(L"/displayorder ") + kNewEntry + L" /addlast",
        std::wstring(L"/delete ") + kNewEntry,
        std::wstring(L"/delete ") + kNewOptions,
    };
    for (const std::wstring& c : commands)
        ASSERT_EQ(RunStore(c).code, 0) << simmachine::WideToUtf8(c);
    EXPECT_EQ(ReadFileBytes(m_store), m_original);
}

TEST_F(BootStoreTool, InjectedFailureAndRunLogForTests) {
    const std::wstring log = *m_machine / L"runs.log";
    ScopedVariable logVariable(L"QUORVAN_BOOTSTORE_LOG", log);
    {
        ScopedVariable fail(L"QUORVAN_BOOTSTORE_FAIL", L"/timeout 7");
        EXPECT_EQ(RunStore(L"/timeout 7").code, 1);
        EXPECT_EQ(RunStore(L"/timeout 8").code, 0);
    }
    const std::string lines = ReadFileBytes(log);
    EXPECT_EQ(lines, "1\t/store\t" + simmachine::WideToUtf8(m_store) + "\t/timeout\t7\r\n0\t/store\t" +
                         simmachine::WideToUtf8(m_store) + "\t/timeout\t8\r\n");
}

TEST(BootCheck, TellsWhatTheFirmwareStartsAndWhy) {
    auto machine = TestMachine::FromFixture(L"boot-gpt-usb-esp");
    simmachine::Machine m = machine->Read();

    bootstore::BootVerdict internal = bootstore::WhatMachineBoots(m, 0);
    EXPECT_EQ(internal.kind, bootstore::BootVerdict::Windows) << simmachine::WideToUtf8(internal.reason);
    EXPECT_EQ(internal.title, L"Windows 10");

    // The stick's own store starts the PE image on the stick.
    bootstore::BootVerdict stick = bootstore::WhatMachineBoots(m, 1);
    EXPECT_EQ(stick.kind, bootstore::BootVerdict::PeImage) << simmachine::WideToUtf8(stick.reason);
    EXPECT_EQ(stick.imagePath, *machine / L"volumes\\stick\\sources\\boot.wim");

    // Without its SDI file the RAM disk cannot start.
    ASSERT_TRUE(DeleteFileW((*machine / L"volumes\\stick\\boot\\boot.sdi").c_str()));
    stick = bootstore::WhatMachineBoots(m, 1);
    EXPECT_EQ(stick.kind, bootstore::BootVerdict::Nothing);
    EXPECT_NE(stick.reason.find(L"SDI"), std::wstring::npos);

    // A BIOS cannot start the UEFI loader of the same store.
    m.uefi = false;
    EXPECT_EQ(bootstore::WhatMachineBoots(m, 0).kind, bootstore::BootVerdict::Nothing);
}

}  // namespace
