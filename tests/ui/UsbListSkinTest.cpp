// The USB disk lists with the program's own skin pack: every picture they ask
// for is in it and draws (the other tests use flat fixture pictures of the
// same names).
#include <gtest/gtest.h>

#include <memory>

#include "OsListTestSupport.h"
#include "ui/MyBatUsbListbox.h"
#include "ui/MyusbListbox.h"

using namespace oslisttest;

namespace
{

class UsbListSkinTest : public ProgramSkinListTest
{
protected:
    UsbListSkinTest() : ProgramSkinListTest(460, 490) {}

    std::unique_ptr<CMyBatUsbListbox> batch{new CMyBatUsbListbox};
    std::unique_ptr<CMyBatUsbListbox> emptyBatch{new CMyBatUsbListbox};
    std::unique_ptr<CMyusbListbox> disks{new CMyusbListbox};
};

TEST_F(UsbListSkinTest, BothListsDrawEveryPicture)
{
    ASSERT_TRUE(batch->Create(&host, CRect(0, 0, 450, 100)));
    ASSERT_TRUE(emptyBatch->Create(&host, CRect(0, 210, 450, 481)));
    ASSERT_TRUE(disks->Create(WS_CHILD | WS_VISIBLE | LBS_HASSTRINGS, CRect(0, 110, 448, 200), &host, 10508));
    for (int n = 0; n < 2; ++n)
    {
        USBBATCHLIST_ITEM* row = new USBBATCHLIST_ITEM;
        row->strCaption = L"(E:) 磁盘1: U盘 [16 GB]";
        row->bChecked = n;
        batch->AddItem(row);
    }
    batch->RebuildList();
    emptyBatch->RebuildList();
    disks->AddString(L"a");
    disks->AddString(L"b");
    disks->SetCurSel(1);
    disks->Invalidate();
    disks->UpdateWindow();

    ExpectPicture(batch->m_hWnd, 11, 20, kWhite, "unticked box's edge");
    ExpectPicture(batch->m_hWnd, 12, 45 + 13, kWhite, "ticked box");
    ExpectPicture(emptyBatch->m_hWnd, 225, 34 + 80, kWhite, "empty-list picture");
    ExpectPicture(disks->m_hWnd, 21, 8 + 6, kWhite, "unselected mark's edge");
    ExpectPicture(disks->m_hWnd, 26, 30 + 14, 0xF5F2EE, "selected mark");
    uitest::SavePng(host.m_hWnd);
}

}  // namespace
