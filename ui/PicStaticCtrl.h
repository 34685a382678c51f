// CPicStaticCtrl: a static control that shows one picture, held as the bytes
// of an image file and drawn stretched over its client area.
#pragma once

#include <windows.h>
#include <objidl.h>

#include "framework/Controls.h"

class CPicStaticCtrl : public CStatic
{
public:
    CPicStaticCtrl();
    ~CPicStaticCtrl() override;

    // Keeps a copy of the bytes (the caller frees its own buffer) and redraws.
    // Bytes that are not a picture are accepted and draw nothing. FALSE, with
    // the thread's last error set, when the copy could not be made.
    BOOL SetImageData(const BYTE* pData, int nSize);

    // Adds SS_OWNERDRAW, so that every draw comes to DrawItem.
    void PreSubclassWindow() override;
    void DrawItem(LPDRAWITEMSTRUCT lpDrawItemStruct) override;

protected:
    void ReleaseStream();

    IStream* m_pStream;
    BOOL m_bLoaded;
};

// A picture control filled with a skin picture (nothing when it is missing).
void SetSkinPicture(CPicStaticCtrl& picture, const wchar_t* name);
