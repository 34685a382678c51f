/*
 * Plays an animated image frame by frame on a window timer and paints the current picture scaled
 * to the control. LoadImages must come before Play, which does nothing without frames. Play and
 * Stop hand their work to the window's thread, where PlayHere arms the timer and OnTimer selects a
 * frame, arms the timer again for that frame's delay and asks for a repaint. DrawItem then draws
 * whichever picture m_nStill selects. m_bPlaying tells a tick or a second Play whether the
 * animation is running.
 */
#include "ui/GIFControl.h"

#include <stdlib.h>

#include "core/SkinPack.h"

namespace
{

// How long a worker waits for the window's thread to take a Play or Stop; a
// window thread that is itself waiting for the worker must not hang both.
const DWORD kWindowThreadWaitMs = 10000;

}  // namespace

CGIFControl::CGIFControl()
    : m_pImage(nullptr),
      m_pDimensionIDs(nullptr),
      m_nFrameCount(0),
      m_pItem(nullptr),
      m_pStill1(nullptr),
      m_pStill2(nullptr),
      m_nFramePosition(0),
      m_bPlaying(FALSE),
      m_nStill(0)
{
}

CGIFControl::~CGIFControl()
{
    // The window goes before the pictures, so no paint or tick can reach a deleted image.
    if (m_hWnd != NULL)
        DestroyWindow();
    FreeImages();
}

// The two buffers come from calloc and malloc while the images are deleted, so the two kinds of
// release must not be mixed. Null pointers and a zero count let it run again and keep PlayHere
// idle.
void CGIFControl::FreeImages()
{
    free(m_pDimensionIDs);
    m_pDimensionIDs = nullptr;
    free(m_pItem);
    m_pItem = nullptr;
    delete m_pImage;
    m_pImage = nullptr;
    delete m_pStill1;
    m_pStill1 = nullptr;
    delete m_pStill2;
    m_pStill2 = nullptr;
    m_nFrameCount = 0;
}

void CGIFControl::LoadImages(const CString& strAnimation, const CString& strStill1,
                             const CString& strStill2)
{
    // Loading again replaces what an earlier call loaded.
    if (m_bPlaying)
        Stop(0);
    FreeImages();
    m_nFramePosition = 0;
    // A still chosen earlier may be absent from the new set, and DrawItem would then paint
    // nothing.
    m_nStill = 0;

    m_pImage = LoadSkinImage(strAnimation);
    if (m_pImage != nullptr)
    {
        const UINT dimensions = m_pImage->GetFrameDimensionsCount();
        if (dimensions > 0)
        {
            m_pDimensionIDs = (GUID*)calloc(dimensions, sizeof(GUID));
            if (m_pDimensionIDs != nullptr &&
                m_pImage->GetFrameDimensionsList(m_pDimensionIDs, dimensions) == Gdiplus::Ok)
                m_nFrameCount = m_pImage->GetFrameCount(&m_pDimensionIDs[0]);
        }
        const UINT size = m_pImage->GetPropertyItemSize(PropertyTagFrameDelay);
        if (size > 0)
        {
            // The size covers the header and the values behind it, so one free releases both.
            m_pItem = (Gdiplus::PropertyItem*)malloc(size);
            if (m_pItem != nullptr &&
                m_pImage->GetPropertyItem(PropertyTagFrameDelay, size, m_pItem) != Gdiplus::Ok)
            {
                free(m_pItem);
                m_pItem = nullptr;
            }
        }
    }
    if (!strStill1.IsEmpty())
        m_pStill1 = LoadSkinImage(strStill1);
    if (!strStill2.IsEmpty())
        m_pStill2 = LoadSkinImage(strStill2);
}

UINT CGIFControl::FrameDelayMs(UINT nFrame) const
{
    // A picture without the delay list, or a list shorter than the frames,
    // gets the default rather than a read past its end.
    UINT delay = 0;
    // A 12-byte list holds three delays: a stored 5 for frame 2 gives 50 ms, while frame 3 gets
    // 70.
    if (m_pItem != nullptr && m_pItem->value != nullptr && nFrame < m_pItem->length / sizeof(UINT))
        delay = ((const UINT*)m_pItem->value)[nFrame] * 10;
    return delay != 0 ? delay : (UINT)kDefaultDelayMs;
}

BOOL CGIFControl::OnWindowThread() const
{
    return ::GetWindowThreadProcessId(m_hWnd, NULL) == ::GetCurrentThreadId();
}

void CGIFControl::Play()
{
    if (m_hWnd == NULL)
        return;
    if (OnWindowThread())
        PlayHere();
    else
        AfxRunOnWindowThread(m_hWnd, [this] { PlayHere(); }, kWindowThreadWaitMs);
}

void CGIFControl::Stop(int nStill)
{
    if (m_hWnd == NULL)
        return;
    if (OnWindowThread())
        StopHere(nStill);
    else
        AfxRunOnWindowThread(m_hWnd, [this, nStill] { StopHere(nStill); }, kWindowThreadWaitMs);
}

void CGIFControl::PlayHere()
{
    // Without frames there is nothing to show, and no timer to run.
    if (m_bPlaying || m_pImage == nullptr || m_nFrameCount == 0)
        return;
    m_nStill = 0;
    m_pImage->SelectActiveFrame(&Gdiplus::FrameDimensionTime, 0);
    SetTimer(kFrameTimer, FrameDelayMs(0));
    // With a single frame 1 % 1 is 0, so the next tick shows frame 0 again.
    m_nFramePosition = 1 % m_nFrameCount;
    Invalidate(FALSE);
    m_bPlaying = TRUE;
}

void CGIFControl::StopHere(int nStill)
{
    if (m_bPlaying)
    {
        KillTimer(kFrameTimer);
        m_bPlaying = FALSE;
    }
    if (m_pImage != nullptr && m_nFrameCount > 0)
        m_pImage->SelectActiveFrame(&Gdiplus::FrameDimensionTime, 0);
    m_nFramePosition = 0;
    m_nStill = 0;
    if (nStill == 1 && m_pStill1 != nullptr)
        m_nStill = 1;
    else if (nStill == 2 && m_pStill2 != nullptr)
        m_nStill = 2;
    Invalidate(TRUE);
}

void CGIFControl::OnTimer(UINT_PTR nIDEvent)
{
    if (nIDEvent != kFrameTimer)
    {
        CStatic::OnTimer(nIDEvent);
        return;
    }
    // Each frame has its own delay, so the timer is set anew on each tick. A tick already queued
    // when the animation stopped ends at the next test.
    KillTimer(kFrameTimer);
    if (!m_bPlaying || m_pImage == nullptr || m_nFrameCount == 0)
        return;
    const UINT frame = m_nFramePosition % m_nFrameCount;
    m_pImage->SelectActiveFrame(&Gdiplus::FrameDimensionTime, frame);
    SetTimer(kFrameTimer, FrameDelayMs(frame));
    m_nFramePosition = (frame + 1) % m_nFrameCount;
    Invalidate(FALSE);
}

void CGIFControl::DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct)
{
    Gdiplus::Image* picture = m_nStill == 1 ? m_pStill1 : m_nStill == 2 ? m_pStill2 : m_pImage;
    if (picture == nullptr || (picture == m_pImage && m_nFrameCount == 0))
        return;
    const RECT& rc = lpDrawItemStruct->rcItem;
    Gdiplus::Graphics graphics(lpDrawItemStruct->hDC);
    graphics.DrawImage(picture, (INT)rc.left, (INT)rc.top, (INT)(rc.right - rc.left), (INT)(rc.bottom - rc.top));
}
