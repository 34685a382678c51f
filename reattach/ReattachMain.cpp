// qvreattach: the stand-in restart tool. It disables and enables the device
// of a disk so the system reads its new layout, with the notices of both:
//
//   qvreattach restart DEVICE    DEVICE: the disk's instance id (USBSTOR\DISK&...\SERIAL),
//                                or its interface path
//
// Exit codes: 0 done, 1 failed, 2 usage, 3 no such device, 6 the stick went
// away, 7 a fault put on the disk.

#include "simmachine/MachineOps.h"
#include "simmachine/Text.h"
#include "simmachine/ToolRun.h"

using namespace simmachine;

int wmain(int argc, wchar_t** argv)
{
    ToolRun run("qvreattach", argc, argv);
    const std::vector<std::wstring>& a = run.Args();
    if (a.size() != 2 || a[0] != L"restart" || a[1].empty())
        return run.Usage("usage: qvreattach restart DEVICE\n");
    if (!run.Open())
        return kToolFailed;
    std::wstring wanted = a[1];
    for (wchar_t& c : wanted)
        c = (wchar_t)towupper(c);
    const Disk* found = NULL;
    for (const Disk& d : run.Now().disks)
    {
        std::wstring path = d.interfacePath;
        for (wchar_t& c : path)
            c = (wchar_t)towupper(c);
        if (d.enabled && (d.instanceId == wanted || path == wanted))
            found = &d;
    }
    if (found == NULL)
        return run.Fail(L"no disk device is " + a[1], kToolNoDisk);
    int disk = found->number;
    int stop = run.StopsBeforeStart(disk, std::to_wstring(disk));
    if (stop != kToolOk)
        return stop;
    std::wstring error;
    if (!SetDiskEnabled(run.Model(), disk, false, Announce::Now, error) ||
        !SetDiskEnabled(run.Model(), disk, true, Announce::Now, error))
        return run.Fail(L"restarting disk " + std::to_wstring(disk) + L": " + error);
    run.Log(disk, "restart");
    return kToolOk;
}
