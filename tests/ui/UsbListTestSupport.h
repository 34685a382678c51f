// The USB disk lists on a simulated machine: the machine with two USB sticks
// and a USB hard disk that reports fixed media, a disk manager that has read
// it, and probes for the lists' fixture pictures (tests/ui/fixtures/skin/
// usbbat_*.svg, usbdisk_*.svg: flat colours, so a probe tells which one shows).
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "OsListTestSupport.h"
#include "UiTestSupport.h"
#include "disk/UsbDiskManager.h"
#include "simmachine/MachineOps.h"
#include "tests/disk/DiskTestMachine.h"

namespace usblisttest
{

const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kGreen = 0x65AD17;
const COLORREF kRed = 0x0000FF;
const COLORREF kBoxOff = RGB(0x3C, 0x78, 0xA0);
const COLORREF kBoxOn = RGB(0xA0, 0x78, 0x3C);
const COLORREF kEmptyPicture = RGB(0x8C, 0x50, 0xB4);
const COLORREF kMarkOff = RGB(0x3C, 0xA0, 0x78);
const COLORREF kMarkOn = RGB(0xB4, 0x3C, 0x8C);
const COLORREF kDiskText = 0x676767;
const COLORREF kDiskSelected = 0xF5F2EE;

// Disks of the machine "several-usb-sticks": 1 and 2 are removable sticks,
// 3 a USB hard disk reporting fixed media; 0 is the internal disk.
class UsbListMachineTest : public oslisttest::ListTest
{
protected:
    void SetUp() override
    {
        oslisttest::ListTest::SetUp();
        m_machine = TestMachine::FromFixture(L"several-usb-sticks");
        ASSERT_TRUE(m_machine->Start());
        manager.RefreshUsbDisks();
        manager.RefreshVolumes();
    }

    void TearDown() override
    {
        if (m_machine)
            m_machine->Stop();
        oslisttest::ListTest::TearDown();
    }

    CString Path(int disk) const
    {
        const simmachine::Machine model = m_machine->Read();
        const simmachine::Disk* d = model.FindDisk(disk);
        return d != nullptr ? CString(d->interfacePath.c_str()) : CString();
    }

    // Takes the disk out of the machine; the manager sees it at its next refresh.
    void Unplug(int disk)
    {
        std::wstring error;
        ASSERT_TRUE(simmachine::UnplugDisk(simmachine::ModelFile(m_machine->ModelPath()), disk,
                                           simmachine::Announce::Never, error))
            << simmachine::WideToUtf8(error);
    }

    // Pixels in the box (client coordinates of hWnd) within `tolerance` of the
    // colour, read from the screen in one copy.
    static int CountColour(HWND hWnd, const RECT& box, COLORREF colour, int tolerance = 6)
    {
        uitest::PumpFor(30);
        const int cx = box.right - box.left;
        const int cy = box.bottom - box.top;
        if (cx <= 0 || cy <= 0)
            return 0;
        POINT origin = {box.left, box.top};
        ClientToScreen(hWnd, &origin);
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
        bi.bmiHeader.biWidth = cx;
        bi.bmiHeader.biHeight = -cy;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HDC screen = GetDC(NULL);
        HDC mem = CreateCompatibleDC(screen);
        HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, NULL, 0);
        HGDIOBJ old = SelectObject(mem, dib);
        BitBlt(mem, 0, 0, cx, cy, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        int count = 0;
        const DWORD* pixels = static_cast<const DWORD*>(bits);
        for (int n = 0; pixels != nullptr && n < cx * cy; ++n)
        {
            const DWORD p = pixels[n];  // 0x00RRGGBB
            count += uitest::SameColour(RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF), colour, tolerance) ? 1 : 0;
        }
        SelectObject(mem, old);
        DeleteObject(dib);
        DeleteDC(mem);
        ReleaseDC(NULL, screen);
        return count;
    }

    static std::string Utf8(const CString& text) { return simmachine::WideToUtf8(std::wstring(text.GetString())); }

    CUsbDiskManager manager;
    std::unique_ptr<TestMachine> m_machine;
};

}  // namespace usblisttest
