#include "wizard/QuorvanDlg.h"

#include "core/QuorvanApp.h"

namespace {
const int kWindowWidth = 920;
const int kWindowHeight = 580;
}  // namespace

BOOL SwallowDialogKeys(const MSG* pMsg) {
    return pMsg->message == WM_KEYDOWN && (pMsg->wParam == VK_ESCAPE || pMsg->wParam == VK_RETURN);
}

CQuorvanDlg::CQuorvanDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {
    m_hIcon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(128));
}

CQuorvanDlg::~CQuorvanDlg() {}

BOOL CQuorvanDlg::PreTranslateMessage(MSG* pMsg) {
    if (SwallowDialogKeys(pMsg))
        return TRUE;
    return CDialogEx::PreTranslateMessage(pMsg);
}

void CQuorvanDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    DDX_Control(pDX, 1026, m_webBrowser);
}

BOOL CQuorvanDlg::OnInitDialog() {
    CDialogEx::OnInitDialog();
    if (m_hIcon) {
        SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_hIcon));
        SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_hIcon));
    }
    SetWindowText(theApp.m_strAppName);
    MoveWindow(0, 0, kWindowWidth, kWindowHeight, FALSE);
    CenterWindow();
    return TRUE;
}

LRESULT CQuorvanDlg::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INSTANCE_PROBE)
        return OnInstanceProbe();
    return CDialogEx::WindowProc(message, wParam, lParam);
}

LRESULT CQuorvanDlg::OnInstanceProbe() {
    SetForegroundWindow();
    return WM_INSTANCE_PROBE;
}

void CQuorvanDlg::OnLButtonDown(UINT nFlags, CPoint point) {
    CDialogEx::OnLButtonDown(nFlags, point);
    // A press anywhere on the window's own surface drags it: it has no caption.
    PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}
