#include "usbmaker/UsbMaker.h"

CUsbMaker::CUsbMaker(CWnd* pParent) : CDialogEx(IDD, pParent), m_bBusy(0), m_hLoadThread(nullptr) {}

CUsbMaker::~CUsbMaker() {}

BOOL CUsbMaker::OnInitDialog() {
    CDialogEx::OnInitDialog();
    return TRUE;
}

DWORD WINAPI CUsbMaker::LoadPageThread(LPVOID) {
    return 0;
}

void CUsbMaker::RefreshDiskList() {}

void CUsbMaker::FillImageLists() {}

void CUsbMaker::StopImageDownloads() {}
