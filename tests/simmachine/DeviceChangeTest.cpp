// Device changes: a stick added or removed with simctl, ejected, disabled and
// enabled through the seam. Each changes the model and reaches top-level
// windows as the WM_DEVICECHANGE notices the program listens for.

#include "tests/simmachine/SimTestSupport.h"

#include <dbt.h>

#include <mutex>
#include <vector>

namespace
{
struct Notice
{
    WPARAM event;
    DWORD deviceType; // 0 for notices without a record
    DWORD unitMask;
    std::wstring name;
};

// A top-level window on a thread of its own that keeps pumping, so notices
// sent from other processes and threads arrive while the test waits.
class NoticeWindow
{
public:
    NoticeWindow()
    {
        m_ready = CreateEventW(NULL, TRUE, FALSE, NULL);
        m_thread = CreateThread(NULL, 0, Run, this, 0, NULL);
        WaitForSingleObject(m_ready, 10000);
    }
    ~NoticeWindow()
    {
        if (m_window != NULL)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        WaitForSingleObject(m_thread, 10000);
        CloseHandle(m_thread);
        CloseHandle(m_ready);
    }

    bool Created() const { return m_window != NULL; }

    // Waits up to timeoutMs for a notice that matches.
    bool WaitFor(WPARAM event, DWORD deviceType, DWORD unitMask, const std::wstring& name, DWORD timeoutMs = 10000)
    {
        DWORD end = GetTickCount() + timeoutMs;
        do
        {
            {
                std::lock_guard<std::mutex> guard(m_mutex);
                for (const Notice& n : m_notices)
                    if (n.event == event && n.deviceType == deviceType && (unitMask == 0 || n.unitMask == unitMask) &&
                        (name.empty() || simmachine::EqualsNoCase(n.name, name)))
                        return true;
            }
            Sleep(20);
        } while ((LONG)(end - GetTickCount()) > 0);
        return false;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_notices.clear();
    }

private:
    static DWORD WINAPI Run(LPVOID param)
    {
        NoticeWindow* self = static_cast<NoticeWindow*>(param);
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Procedure;
        wc.hInstance = GetModuleHandleW(NULL);
        wc.lpszClassName = L"SimNoticeWindow";
        RegisterClassW(&wc);
        self->m_window = CreateWindowW(L"SimNoticeWindow", L"notices", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, NULL, NULL,
                                       wc.hInstance, NULL);
        if (self->m_window != NULL)
            SetWindowLongPtrW(self->m_window, GWLP_USERDATA, (LONG_PTR)self);
        SetEvent(self->m_ready);
        MSG msg;
        while (self->m_window != NULL && GetMessageW(&msg, NULL, 0, 0) > 0)
            DispatchMessageW(&msg);
        return 0;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        NoticeWindow* self = (NoticeWindow*)GetWindowLongPtrW(window, GWLP_USERDATA);
        if (message == WM_DEVICECHANGE && self != NULL)
        {
            Notice n{wParam, 0, 0, std::wstring()};
            auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
            if (header != NULL && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE))
            {
                n.deviceType = header->dbch_devicetype;
                if (n.deviceType == DBT_DEVTYP_VOLUME)
                    n.unitMask = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(lParam)->dbcv_unitmask;
                if (n.deviceType == DBT_DEVTYP_DEVICEINTERFACE)
                    n.name = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam)->dbcc_name;
            }
            std::lock_guard<std::mutex> guard(self->m_mutex);
            self->m_notices.push_back(n);
            return TRUE;
        }
        if (message == WM_CLOSE)
        {
            DestroyWindow(window);
            PostQuitMessage(0);
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HANDLE m_ready = NULL;
    HANDLE m_thread = NULL;
    HWND m_window = NULL;
    std::mutex m_mutex;
    std::vector<Notice> m_notices;
};

std::vector<std::wstring> InterfacePaths(IPlatform& p, std::vector<DEVINST>* nodes = nullptr)
{
    std::vector<std::wstring> paths;
    HDEVINFO set = p.SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    for (DWORD i = 0;; ++i)
    {
        SP_DEVICE_INTERFACE_DATA data = {};
        data.cbSize = sizeof(data);
        if (!p.SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_DISK, i, &data))
            break;
        std::vector<BYTE> buffer(1024);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
        detail->cbSize = sizeof(*detail);
        SP_DEVINFO_DATA device = {};
        device.cbSize = sizeof(device);
        if (!p.SetupDiGetDeviceInterfaceDetailW(set, &data, detail, 1024, NULL, &device))
            break;
        paths.push_back(detail->DevicePath);
        if (nodes != nullptr)
            nodes->push_back(device.DevInst);
    }
    p.SetupDiDestroyDeviceInfoList(set);
    return paths;
}

std::string LogText(const ScratchMachine& machine)
{
    std::string log;
    EXPECT_EQ(machine.Simctl(L"log", &log), 0);
    return log;
}

const DWORD kMaskE = 1u << 4;
}

TEST(DeviceChanges, AStickAddedAndRemovedWithSimctlReachesTheWindows)
{
    ScratchMachine machine(L"bios-mbr-desktop");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    NoticeWindow window;
    ASSERT_TRUE(window.Created());

    std::string output;
    ASSERT_EQ(machine.Simctl(L"add-stick --letter G --size-mb 4096 --label STICK", &output), 0) << output;
    EXPECT_EQ(output, "disk 1\n");
    simmachine::Machine model = machine.Read();
    const simmachine::Disk* stick = model.FindDisk(1);
    ASSERT_NE(stick, nullptr);
    std::wstring path = stick->interfacePath;
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, 1u << 6, L""));
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, 0, path));
    EXPECT_TRUE(window.WaitFor(DBT_DEVNODES_CHANGED, 0, 0, L""));
    // The program sees it through the seam, and its letter holds files.
    std::vector<std::wstring> paths = InterfacePaths(*p);
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[1], path);
    EXPECT_EQ(p->GetDriveTypeW(L"G:\\"), (UINT)DRIVE_REMOVABLE);
    EXPECT_TRUE(WriteBytes(L"G:\\on-the-stick.txt", "copied"));
    EXPECT_EQ(ReadBytes(machine / L"volumes\\1-1\\on-the-stick.txt"), "copied");

    window.Clear();
    ASSERT_EQ(machine.Simctl(L"remove-disk 1", &output), 0) << output;
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, 1u << 6, L""));
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, 0, path));
    EXPECT_EQ(InterfacePaths(*p).size(), 1u);
    EXPECT_EQ(RealDriveType(L'G'), (UINT)DRIVE_NO_ROOT_DIR);
    // A model simctl cannot use is an error, not a change.
    EXPECT_EQ(machine.Simctl(L"remove-disk 7", &output), 1);
}

TEST(DeviceChanges, EjectingAStickThroughTheSeamRemovesItAndNotifies)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    NoticeWindow window;
    ASSERT_TRUE(window.Created());
    std::vector<DEVINST> nodes;
    std::vector<std::wstring> paths = InterfacePaths(*p, &nodes);
    ASSERT_EQ(paths.size(), 2u);
    DEVINST parent = 0;
    ASSERT_EQ(p->CM_Get_Parent(&parent, nodes[1], 0), (CONFIGRET)CR_SUCCESS);
    PNP_VETO_TYPE veto = PNP_VetoDevice;
    wchar_t vetoName[260] = {};
    ASSERT_EQ(p->CM_Request_Device_EjectW(parent, &veto, vetoName, 260, 0), (CONFIGRET)CR_SUCCESS);
    EXPECT_EQ(vetoName[0], 0);
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, kMaskE, L""));
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, 0, paths[1]));
    EXPECT_EQ(InterfacePaths(*p).size(), 1u);
    EXPECT_EQ(p->GetLogicalDrives() & kMaskE, 0u);
    EXPECT_EQ(RealDriveType(L'E'), (UINT)DRIVE_NO_ROOT_DIR);
    // The device node is gone with it.
    ULONG status = 0, problem = 0;
    EXPECT_EQ(p->CM_Get_DevNode_Status(&status, &problem, parent, 0), (CONFIGRET)CR_NO_SUCH_DEVNODE);
    EXPECT_NE(LogText(machine).find("\"action\":\"CM_Request_Device_EjectW\",\"disk\":1"), std::string::npos)
        << LogText(machine);
}

TEST(DeviceChanges, AVetoedEjectKeepsTheStickAndNamesTheVeto)
{
    ScratchMachine machine(L"with-usb-stick");
    std::wstring error;
    ASSERT_TRUE(simmachine::ModelFile(machine.ModelPath())
                    .Edit(
                        [](Json::Value& root, std::wstring&) {
                            root["disks"][1]["eject_veto"] = "USBSTOR\\Disk\\held-open";
                            return true;
                        },
                        error));
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    std::vector<DEVINST> nodes;
    InterfacePaths(*p, &nodes);
    ASSERT_EQ(nodes.size(), 2u);
    DEVINST parent = 0;
    ASSERT_EQ(p->CM_Get_Parent(&parent, nodes[1], 0), (CONFIGRET)CR_SUCCESS);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
        wchar_t vetoName[260] = {};
        EXPECT_EQ(p->CM_Request_Device_EjectW(parent, &veto, vetoName, 260, 0), (CONFIGRET)CR_REMOVE_VETOED);
        EXPECT_EQ(veto, PNP_VetoOutstandingOpen);
        EXPECT_STREQ(vetoName, L"USBSTOR\\Disk\\held-open");
    }
    EXPECT_EQ(InterfacePaths(*p).size(), 2u);
    EXPECT_EQ(p->GetDriveTypeW(L"E:\\"), (UINT)DRIVE_REMOVABLE);
}

TEST(DeviceChanges, RestartingADeviceTakesItsLettersAwayAndBack)
{
    ScratchMachine machine(L"with-usb-stick");
    IPlatform* p = machine.Start();
    ASSERT_NE(p, nullptr);
    NoticeWindow window;
    std::vector<DEVINST> nodes;
    InterfacePaths(*p, &nodes);
    ASSERT_EQ(nodes.size(), 2u);
    HANDLE before = p->CreateFileW(L"\\\\.\\PhysicalDrive1", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                                   OPEN_EXISTING, 0, NULL);
    ASSERT_NE(before, INVALID_HANDLE_VALUE);

    ASSERT_EQ(p->CM_Disable_DevNode(nodes[1], CM_DISABLE_HARDWARE), (CONFIGRET)CR_SUCCESS);
    ASSERT_EQ(p->CM_Disable_DevNode(nodes[1], CM_DISABLE_HARDWARE), (CONFIGRET)CR_SUCCESS);
    ULONG status = 0, problem = 0;
    ASSERT_EQ(p->CM_Get_DevNode_Status(&status, &problem, nodes[1], 0), (CONFIGRET)CR_SUCCESS);
    EXPECT_EQ(problem, (ULONG)CM_PROB_DISABLED);
    EXPECT_EQ(InterfacePaths(*p).size(), 1u);
    EXPECT_EQ(p->GetLogicalDrives() & kMaskE, 0u);
    EXPECT_EQ(RealDriveType(L'E'), (UINT)DRIVE_NO_ROOT_DIR);
    GET_LENGTH_INFORMATION length = {};
    DWORD returned = 0;
    EXPECT_FALSE(p->DeviceIoControl(before, IOCTL_DISK_GET_LENGTH_INFO, NULL, 0, &length, sizeof(length), &returned,
                                    NULL));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_VOLUME, kMaskE, L""));

    ASSERT_EQ(p->CM_Enable_DevNode(nodes[1], 0), (CONFIGRET)CR_SUCCESS);
    EXPECT_EQ(InterfacePaths(*p).size(), 2u);
    EXPECT_EQ(p->GetDriveTypeW(L"E:\\"), (UINT)DRIVE_REMOVABLE);
    EXPECT_TRUE(WriteBytes(L"E:\\after-restart.txt", "back"));
    EXPECT_EQ(ReadBytes(machine / L"volumes\\e\\after-restart.txt"), "back");
    EXPECT_TRUE(window.WaitFor(DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, kMaskE, L""));
    p->CloseHandle(before);
    std::string log = LogText(machine);
    EXPECT_NE(log.find("CM_Disable_DevNode"), std::string::npos);
    EXPECT_NE(log.find("CM_Enable_DevNode"), std::string::npos);
}
