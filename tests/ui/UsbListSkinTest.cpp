// The USB disk lists with the program's own skin pack: every picture they ask
// for is in it and draws (the other tests use flat fixture pictures of the
// same names).
#include <gtest/gtest.h>

#include <memory>

#include "OsListTestSupport.h"
#include "core/Base64.h"
#include "core/ProgramConfig.h"
#include "core/QuorvanApp.h"
#include "core/ResourceLoaders.h"
#include "core/SkinPack.h"
#include "ui/MyBatUsbListbox.h"
#include "ui/MyusbListbox.h"

using namespace oslisttest;

namespace
{

class UsbListSkinTest : public uitest::UiTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(uitest::StartUiSupport()); }

    void SetUp() override
    {
        uitest::UiTest::SetUp();
        uitest::MoveMouseToScreen(5, 5);
        m_text = g_skinArchiveText;
        Base64DecodeInPlace(m_text);
        LoadSkinPackInto(m_pack, m_text, ConfiguredSkinPassword());
        ASSERT_TRUE(m_pack.IsOpen());
        // The lists load their pictures now, from the program's pack.
        batch.reset(new CMyBatUsbListbox);
        emptyBatch.reset(new CMyBatUsbListbox);
        disks.reset(new CMyusbListbox);
        UseSkinPack(&theApp.m_skinPack);
        ASSERT_TRUE(host.Open(460, 490));
    }

    // Something of a picture shows at the point: not the plain background.
    void ExpectPicture(HWND hWnd, int x, int y, COLORREF fill, const char* what)
    {
        uitest::PumpFor(50);
        const COLORREF seen = uitest::ScreenPixel(hWnd, x, y);
        EXPECT_FALSE(uitest::SameColour(seen, fill, 12))
            << what << " at (" << x << ", " << y << ") shows only the fill 0x" << std::hex << seen;
    }

    CStringA m_text;
    CResourceZip m_pack;
    uitest::TestHost host{RGB(250, 200, 40)};
    std::unique_ptr<CMyBatUsbListbox> batch;
    std::unique_ptr<CMyBatUsbListbox> emptyBatch;
    std::unique_ptr<CMyusbListbox> disks;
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
