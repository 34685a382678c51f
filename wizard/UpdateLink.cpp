/*
 * Creates a link that shows the program version, and later restyles it and points it at the
 * updater path. Creation has to come first, since showing does nothing for a link without a
 * window.
 */
#include "wizard/UpdateLink.h"

#include "core/QuorvanApp.h"

namespace {
const UINT kUpdateLinkId = 10113;
const RECT kUpdateLinkRect = {410, 435, 510, 455};
}  // namespace

void CreateUpdateLink(CHyperLink& link, CWnd* pPage) {
    CString text = CString(LW(L"版本 ")) + theApp.m_strVersion;
    // WS_VISIBLE is left out, so the link stays hidden until ShowWindow is called on it.
    link.Create(text, WS_CHILD | SS_NOTIFY, kUpdateLinkRect, pPage, kUpdateLinkId);
}

void ShowUpdateLinkOn(CHyperLink& link) {
    if (!link.m_hWnd)
        return;
    LOGFONTW font = {};
    font.lfHeight = -12;
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(font.lfFaceName, LW(L"Microsoft YaHei"), LF_FACESIZE);
    link.SetFontIndirect(&font, FALSE);
    link.SetWindowText(LW(L"发现新版本"));
    link.SetLink(LW(L"下载新版本"), theApp.m_strUpdaterPath, 1);
    link.ShowWindow(SW_SHOW);
}
