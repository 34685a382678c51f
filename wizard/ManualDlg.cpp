/*
 * Fills the page with one skin picture, loaded when the dialog is initialised.
 */
#include "wizard/ManualDlg.h"

#include <stdlib.h>

#include "core/Literal.h"
#include "core/SkinPack.h"

CManualDlg::CManualDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {}

CManualDlg::~CManualDlg() {}

BOOL CManualDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    m_picture.Create(LW(L""), WS_CHILD | WS_VISIBLE | WS_DISABLED, CRect(0, 0, 920, 460), this);
    int size = 0;
    BYTE* bytes = LoadSkinData(LW(L"manual_picture.png"), &size);
    // Null leaves the page without a picture; otherwise the buffer is freed here.
    if (bytes) {
        m_picture.SetImageData(bytes, size);
        free(bytes);
    }
    return TRUE;
}
