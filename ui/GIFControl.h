// A picture control that plays an animated GIF of the skin pack with the
// frame delays stored in the file, and can stop on one of two still pictures
// (a busy indicator that ends in a pass or a fail picture). Pages create it
// with the owner-draw style.
#pragma once

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include "framework/Controls.h"
#include "framework/String.h"

class CGIFControl : public CStatic
{
public:
    enum
    {
        kFrameTimer = 1,
        kDefaultDelayMs = 70,  // for a frame whose stored delay is 0
    };

    CGIFControl();
    ~CGIFControl() override;

    // The animation and the stills by skin-pack name; an empty still name
    // leaves that still absent. A missing animation leaves no frames.
    void LoadImages(const CString& strAnimation, const CString& strStill1, const CString& strStill2);
    // Both may be called from any thread: they run on the window's thread.
    void Play();
    // nStill 1 or 2 shows that still picture when it exists; anything else
    // (or a missing still) shows the animation's first frame.
    void Stop(int nStill);

    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

    // How long frame nFrame stays, in milliseconds.
    UINT FrameDelayMs(UINT nFrame) const;

    Gdiplus::Image* m_pImage;
    GUID* m_pDimensionIDs;
    UINT m_nFrameCount;
    Gdiplus::PropertyItem* m_pItem;  // PropertyTagFrameDelay: hundredths of a second per frame
    Gdiplus::Image* m_pStill1;
    Gdiplus::Image* m_pStill2;
    UINT m_nFramePosition;  // the frame the next tick shows
    BOOL m_bPlaying;
    int m_nStill;           // 0 the animation, 1 or 2 a still

protected:
    void OnTimer(UINT_PTR nIDEvent) override;

private:
    void FreeImages();
    void PlayHere();
    void StopHere(int nStill);
    BOOL OnWindowThread() const;
};
