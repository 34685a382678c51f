/*
 * Keeps an image file's bytes in a memory stream and decodes them again at each draw. SetImageData
 * swaps the stream and repaints at once if there is a window; DrawItem rewinds, decodes and
 * stretches the picture.
 */
#include "ui/PicStaticCtrl.h"

#include <gdiplus.h>

#include "core/SkinPack.h"

CPicStaticCtrl::CPicStaticCtrl() : m_pStream(NULL), m_bLoaded(FALSE)
{
}

CPicStaticCtrl::~CPicStaticCtrl()
{
    ReleaseStream();
}

void CPicStaticCtrl::ReleaseStream()
{
    if (m_pStream != NULL)
    {
        m_pStream->Release();
        m_pStream = NULL;
    }
}

BOOL CPicStaticCtrl::SetImageData(const BYTE* pData, int nSize)
{
    ::SetLastError(0);
    m_bLoaded = FALSE;
    // The old picture goes first, so a failure below leaves the control with none.
    ReleaseStream();

    IStream* pStream = NULL;
    // TRUE makes the stream free its memory on the last Release.
    HRESULT hr = ::CreateStreamOnHGlobal(NULL, TRUE, &pStream);
    if (FAILED(hr))
    {
        ::SetLastError((DWORD)hr);
        return FALSE;
    }
    ULONG written = 0;
    // A zero or negative size writes nothing, and the call still succeeds with an empty stream.
    hr = pStream->Write(pData, nSize > 0 ? (ULONG)nSize : 0, &written);
    if (FAILED(hr))
    {
        ::SetLastError((DWORD)hr);
        pStream->Release();
        return FALSE;
    }
    // The member takes over the reference only now; the failed write above releases its own.
    m_pStream = pStream;
    m_bLoaded = TRUE;
    if (m_hWnd != NULL)
        RedrawWindow(NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    return TRUE;
}

void CPicStaticCtrl::PreSubclassWindow()
{
    ModifyStyle(0, SS_OWNERDRAW);
    CStatic::PreSubclassWindow();
}

void CPicStaticCtrl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    if (!m_bLoaded || m_pStream == NULL)
        return;
    // GDI+ reads the picture from the stream's position: start at the front.
    LARGE_INTEGER start = {};
    if (FAILED(m_pStream->Seek(start, STREAM_SEEK_SET, NULL)))
        return;
    Gdiplus::Image image(m_pStream);
    if (image.GetLastStatus() != Gdiplus::Ok)
        return;
    CRect client;
    GetClientRect(&client);
    Gdiplus::Graphics graphics(lpDrawItemStruct->hDC);
    graphics.DrawImage(&image, client.left, client.top, client.Width(), client.Height());
}

void SetSkinPicture(CPicStaticCtrl& picture, const wchar_t* name)
{
    int size = 0;
    BYTE* bytes = LoadSkinData(name, &size);
    if (bytes)
    {
        picture.SetImageData(bytes, size);
        // The stream holds its own copy, so the loaded buffer can go.
        free(bytes);
    }
}
