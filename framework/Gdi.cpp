#include "framework/Gdi.h"

#include <map>
#include <utility>

#include "framework/Trace.h"
#include "framework/Wnd.h"

// Temporary wrappers of the calling thread, one per handle and class. They
// hang in a fiber-local slot whose callback frees them when the thread ends,
// as the window wrappers do.
struct CGdiTempMaps
{
    enum Kind
    {
        kObject,
        kBitmap,
        kBrush,
        kPen,
        kFont,
        kRgn
    };

    std::map<std::pair<HGDIOBJ, int>, CGdiObject*> objects;
    std::map<HDC, CDC*> dcs;

    ~CGdiTempMaps() { Clear(); }

    void Clear()
    {
        std::map<std::pair<HGDIOBJ, int>, CGdiObject*> oldObjects;
        oldObjects.swap(objects);
        for (auto& entry : oldObjects)
        {
            entry.second->m_hObject = NULL;
            delete entry.second;
        }
        std::map<HDC, CDC*> oldDcs;
        oldDcs.swap(dcs);
        for (auto& entry : oldDcs)
        {
            entry.second->m_hDC = entry.second->m_hAttribDC = NULL;
            delete entry.second;
        }
    }

    static void WINAPI Free(void* data) { delete static_cast<CGdiTempMaps*>(data); }

    static CGdiTempMaps* ForThread(bool create)
    {
        static const DWORD slot = [] {
            DWORD index = FlsAlloc(Free);
            if (index == FLS_OUT_OF_INDEXES)
                AfxTraceLastError(L"FlsAlloc", L"GDI wrappers");
            return index;
        }();
        if (slot == FLS_OUT_OF_INDEXES)
            return nullptr;
        auto* maps = static_cast<CGdiTempMaps*>(FlsGetValue(slot));
        if (maps == nullptr && create)
        {
            maps = new CGdiTempMaps;
            FlsSetValue(slot, maps);
        }
        return maps;
    }

    template <class T>
    static T* Object(HGDIOBJ hObject, Kind kind)
    {
        if (hObject == NULL)
            return nullptr;
        CGdiTempMaps* maps = ForThread(true);
        if (maps == nullptr)
            return nullptr;
        auto key = std::make_pair(hObject, (int)kind);
        auto it = maps->objects.find(key);
        if (it != maps->objects.end())
            return static_cast<T*>(it->second);
        T* pObject = new T;
        pObject->m_hObject = hObject;
        pObject->m_bTemporary = true;
        maps->objects.emplace(key, pObject);
        return pObject;
    }

    static CDC* Dc(HDC hDC)
    {
        if (hDC == NULL)
            return nullptr;
        CGdiTempMaps* maps = ForThread(true);
        if (maps == nullptr)
            return nullptr;
        auto it = maps->dcs.find(hDC);
        if (it != maps->dcs.end())
            return it->second;
        CDC* pDC = new CDC;
        pDC->m_hDC = pDC->m_hAttribDC = hDC;
        pDC->m_bTemporary = true;
        maps->dcs.emplace(hDC, pDC);
        return pDC;
    }
};

void AfxDeleteGdiTempMaps()
{
    if (CGdiTempMaps* maps = CGdiTempMaps::ForThread(false))
        maps->Clear();
}

// --- CGdiObject --------------------------------------------------------------

CGdiObject::~CGdiObject()
{
    if (!m_bTemporary)
        DeleteObject();
}

CGdiObject* PASCAL CGdiObject::FromHandle(HGDIOBJ hObject)
{
    return CGdiTempMaps::Object<CGdiObject>(hObject, CGdiTempMaps::kObject);
}

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (m_bTemporary || hObject == NULL || m_hObject != NULL)
        return FALSE;
    m_hObject = hObject;
    return TRUE;
}

HGDIOBJ CGdiObject::Detach()
{
    HGDIOBJ hObject = m_hObject;
    m_hObject = NULL;
    return hObject;
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == NULL)
        return FALSE;
    return ::DeleteObject(Detach());
}

int CGdiObject::GetObject(int nCount, LPVOID lpObject) const
{
    return m_hObject != NULL ? ::GetObjectW(m_hObject, nCount, lpObject) : 0;
}

UINT CGdiObject::GetObjectType() const
{
    return m_hObject != NULL ? (UINT)::GetObjectType(m_hObject) : 0;
}

// --- CBitmap, CBrush, CPen, CFont, CRgn ------------------------------------------

CBitmap* PASCAL CBitmap::FromHandle(HBITMAP hBitmap)
{
    return CGdiTempMaps::Object<CBitmap>(hBitmap, CGdiTempMaps::kBitmap);
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    if (pDC == NULL)
        return FALSE;
    return Attach(::CreateCompatibleBitmap(pDC->m_hAttribDC, nWidth, nHeight));
}

BOOL CBitmap::CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitcount, const void* lpBits)
{
    return Attach(::CreateBitmap(nWidth, nHeight, nPlanes, nBitcount, lpBits));
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const
{
    return GetObject(sizeof(BITMAP), pBitMap);
}

CSize CBitmap::GetBitmapDimension() const
{
    SIZE size = {0, 0};
    if (m_hObject != NULL)
        ::GetBitmapDimensionEx((HBITMAP)m_hObject, &size);
    return CSize(size.cx, size.cy);
}

CBrush::CBrush(COLORREF crColor)
{
    if (!CreateSolidBrush(crColor))
        AfxTraceLastError(L"CreateSolidBrush", L"CBrush");
}

CBrush* PASCAL CBrush::FromHandle(HBRUSH hBrush)
{
    return CGdiTempMaps::Object<CBrush>(hBrush, CGdiTempMaps::kBrush);
}

BOOL CBrush::CreateSolidBrush(COLORREF crColor)
{
    return Attach(::CreateSolidBrush(crColor));
}

BOOL CBrush::CreateStockObject(int nIndex)
{
    // Stock objects are never deleted; DeleteObject ignores them anyway.
    return Attach(::GetStockObject(nIndex));
}

CPen::CPen(int nPenStyle, int nWidth, COLORREF crColor)
{
    if (!CreatePen(nPenStyle, nWidth, crColor))
        AfxTraceLastError(L"CreatePen", L"CPen");
}

CPen* PASCAL CPen::FromHandle(HPEN hPen)
{
    return CGdiTempMaps::Object<CPen>(hPen, CGdiTempMaps::kPen);
}

BOOL CPen::CreatePen(int nPenStyle, int nWidth, COLORREF crColor)
{
    return Attach(::CreatePen(nPenStyle, nWidth, crColor));
}

CFont* PASCAL CFont::FromHandle(HFONT hFont)
{
    return CGdiTempMaps::Object<CFont>(hFont, CGdiTempMaps::kFont);
}

BOOL CFont::CreateFontIndirect(const LOGFONTW* lpLogFont)
{
    if (lpLogFont == NULL)
        return FALSE;
    return Attach(::CreateFontIndirectW(lpLogFont));
}

BOOL CFont::CreateFontW(int nHeight, int nWidth, int nEscapement, int nOrientation, int nWeight,
                        BYTE bItalic, BYTE bUnderline, BYTE cStrikeOut, BYTE nCharSet,
                        BYTE nOutPrecision, BYTE nClipPrecision, BYTE nQuality,
                        BYTE nPitchAndFamily, LPCWSTR lpszFacename)
{
    return Attach(::CreateFontW(nHeight, nWidth, nEscapement, nOrientation, nWeight, bItalic,
                                bUnderline, cStrikeOut, nCharSet, nOutPrecision, nClipPrecision,
                                nQuality, nPitchAndFamily, lpszFacename));
}

BOOL CFont::CreatePointFont(int nPointSize, LPCWSTR lpszFaceName, CDC* pDC)
{
    LOGFONTW logFont = {};
    logFont.lfCharSet = DEFAULT_CHARSET;
    logFont.lfHeight = nPointSize;
    if (lpszFaceName != NULL)
        lstrcpynW(logFont.lfFaceName, lpszFaceName, LF_FACESIZE);
    return CreatePointFontIndirect(&logFont, pDC);
}

BOOL CFont::CreatePointFontIndirect(const LOGFONTW* lpLogFont, CDC* pDC)
{
    if (lpLogFont == NULL)
        return FALSE;
    HDC hDC = pDC != NULL ? pDC->m_hAttribDC : ::GetDC(NULL);
    if (hDC == NULL)
        return FALSE;
    // Tenths of a point to device pixels through the DC's mapping: the point
    // size becomes a height in logical units, and a negative height asks for
    // the character height rather than the cell height.
    LOGFONTW logFont = *lpLogFont;
    POINT pt = {0, ::MulDiv(::GetDeviceCaps(hDC, LOGPIXELSY), logFont.lfHeight, 720)};
    ::DPtoLP(hDC, &pt, 1);
    POINT ptOrg = {0, 0};
    ::DPtoLP(hDC, &ptOrg, 1);
    int height = pt.y - ptOrg.y;
    logFont.lfHeight = -(height < 0 ? -height : height);
    if (pDC == NULL)
        ::ReleaseDC(NULL, hDC);
    return CreateFontIndirect(&logFont);
}

int CFont::GetLogFont(LOGFONTW* pLogFont) const
{
    return GetObject(sizeof(LOGFONTW), pLogFont);
}

CRgn* PASCAL CRgn::FromHandle(HRGN hRgn)
{
    return CGdiTempMaps::Object<CRgn>(hRgn, CGdiTempMaps::kRgn);
}

BOOL CRgn::CreateRectRgn(int x1, int y1, int x2, int y2)
{
    return Attach(::CreateRectRgn(x1, y1, x2, y2));
}

BOOL CRgn::CreateRoundRectRgn(int x1, int y1, int x2, int y2, int x3, int y3)
{
    return Attach(::CreateRoundRectRgn(x1, y1, x2, y2, x3, y3));
}

// --- CDC -----------------------------------------------------------------------

CDC::~CDC()
{
    if (!m_bTemporary && m_hDC != NULL)
        ::DeleteDC(Detach());
}

CDC* PASCAL CDC::FromHandle(HDC hDC)
{
    return CGdiTempMaps::Dc(hDC);
}

BOOL CDC::Attach(HDC hDC)
{
    if (m_bTemporary || hDC == NULL || m_hDC != NULL)
        return FALSE;
    m_hDC = m_hAttribDC = hDC;
    return TRUE;
}

HDC CDC::Detach()
{
    HDC hDC = m_hDC;
    m_hDC = m_hAttribDC = NULL;
    return hDC;
}

BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    HDC hDC = ::CreateCompatibleDC(pDC != NULL ? pDC->m_hDC : NULL);
    if (hDC == NULL)
        return FALSE;
    if (!Attach(hDC))
    {
        ::DeleteDC(hDC);
        return FALSE;
    }
    return TRUE;
}

BOOL CDC::DeleteDC()
{
    if (m_hDC == NULL)
        return FALSE;
    return ::DeleteDC(Detach());
}

namespace {

HGDIOBJ SelectHandle(HDC hDC, const CGdiObject* pObject)
{
    if (hDC == NULL || pObject == NULL || pObject->m_hObject == NULL)
        return NULL;
    return ::SelectObject(hDC, pObject->m_hObject);
}

}  // namespace

CGdiObject* CDC::SelectObject(CGdiObject* pObject)
{
    return CGdiObject::FromHandle(SelectHandle(m_hDC, pObject));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle((HFONT)SelectHandle(m_hDC, pFont));
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle((HBITMAP)SelectHandle(m_hDC, pBitmap));
}

CBrush* CDC::SelectObject(CBrush* pBrush)
{
    return CBrush::FromHandle((HBRUSH)SelectHandle(m_hDC, pBrush));
}

CPen* CDC::SelectObject(CPen* pPen)
{
    return CPen::FromHandle((HPEN)SelectHandle(m_hDC, pPen));
}

int CDC::SelectObject(CRgn* pRgn)
{
    if (m_hDC == NULL || pRgn == NULL)
        return ERROR;
    return ::SelectClipRgn(m_hDC, (HRGN)pRgn->m_hObject);
}

CGdiObject* CDC::SelectStockObject(int nIndex)
{
    HGDIOBJ hObject = ::GetStockObject(nIndex);
    if (hObject == NULL || m_hDC == NULL)
        return NULL;
    return CGdiObject::FromHandle(::SelectObject(m_hDC, hObject));
}

CFont* CDC::GetCurrentFont() const
{
    return CFont::FromHandle((HFONT)::GetCurrentObject(m_hDC, OBJ_FONT));
}

CBitmap* CDC::GetCurrentBitmap() const
{
    return CBitmap::FromHandle((HBITMAP)::GetCurrentObject(m_hDC, OBJ_BITMAP));
}

BOOL CDC::BitBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                 DWORD dwRop)
{
    return ::BitBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != NULL ? pSrcDC->m_hDC : NULL, xSrc,
                    ySrc, dwRop);
}

BOOL CDC::StretchBlt(int x, int y, int nWidth, int nHeight, CDC* pSrcDC, int xSrc, int ySrc,
                     int nSrcWidth, int nSrcHeight, DWORD dwRop)
{
    return ::StretchBlt(m_hDC, x, y, nWidth, nHeight, pSrcDC != NULL ? pSrcDC->m_hDC : NULL,
                        xSrc, ySrc, nSrcWidth, nSrcHeight, dwRop);
}

void CDC::FillRect(LPCRECT lpRect, CBrush* pBrush)
{
    if (pBrush != NULL)
        ::FillRect(m_hDC, lpRect, (HBRUSH)pBrush->m_hObject);
}

void CDC::FillSolidRect(LPCRECT lpRect, COLORREF clr)
{
    // ExtTextOut with an opaque rectangle: no brush to make and free.
    COLORREF previous = ::SetBkColor(m_hDC, clr);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, lpRect, NULL, 0, NULL);
    ::SetBkColor(m_hDC, previous);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    RECT rect = {x, y, x + cx, y + cy};
    FillSolidRect(&rect, clr);
}

void CDC::FrameRect(LPCRECT lpRect, CBrush* pBrush)
{
    if (pBrush != NULL)
        ::FrameRect(m_hDC, lpRect, (HBRUSH)pBrush->m_hObject);
}

void CDC::Draw3dRect(LPCRECT lpRect, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    Draw3dRect(lpRect->left, lpRect->top, lpRect->right - lpRect->left,
               lpRect->bottom - lpRect->top, clrTopLeft, clrBottomRight);
}

void CDC::Draw3dRect(int x, int y, int cx, int cy, COLORREF clrTopLeft, COLORREF clrBottomRight)
{
    FillSolidRect(x, y, cx - 1, 1, clrTopLeft);
    FillSolidRect(x, y, 1, cy - 1, clrTopLeft);
    FillSolidRect(x + cx, y, -1, cy, clrBottomRight);
    FillSolidRect(x, y + cy, cx, -1, clrBottomRight);
}

BOOL CDC::Rectangle(int x1, int y1, int x2, int y2)
{
    return ::Rectangle(m_hDC, x1, y1, x2, y2);
}

BOOL CDC::Rectangle(LPCRECT lpRect)
{
    return ::Rectangle(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
}

BOOL CDC::RoundRect(int x1, int y1, int x2, int y2, int x3, int y3)
{
    return ::RoundRect(m_hDC, x1, y1, x2, y2, x3, y3);
}

BOOL CDC::RoundRect(LPCRECT lpRect, POINT point)
{
    return ::RoundRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom, point.x,
                       point.y);
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous = {0, 0};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

CPoint CDC::MoveTo(POINT point)
{
    return MoveTo(point.x, point.y);
}

BOOL CDC::LineTo(int x, int y)
{
    return ::LineTo(m_hDC, x, y);
}

BOOL CDC::LineTo(POINT point)
{
    return LineTo(point.x, point.y);
}

COLORREF CDC::GetPixel(int x, int y) const
{
    return ::GetPixel(m_hDC, x, y);
}

int CDC::DrawText(LPCWSTR lpszString, int nCount, LPRECT lpRect, UINT nFormat)
{
    return ::DrawTextW(m_hDC, lpszString, nCount, lpRect, nFormat);
}

int CDC::DrawText(const CString& str, LPRECT lpRect, UINT nFormat)
{
    return ::DrawTextW(m_hDC, (LPCWSTR)str, str.GetLength(), lpRect, nFormat);
}

BOOL CDC::TextOut(int x, int y, LPCWSTR lpszString, int nCount)
{
    return ::TextOutW(m_hDC, x, y, lpszString, nCount);
}

BOOL CDC::TextOut(int x, int y, const CString& str)
{
    return ::TextOutW(m_hDC, x, y, (LPCWSTR)str, str.GetLength());
}

CSize CDC::GetTextExtent(LPCWSTR lpszString, int nCount) const
{
    SIZE size = {0, 0};
    ::GetTextExtentPoint32W(m_hAttribDC, lpszString, nCount, &size);
    return CSize(size.cx, size.cy);
}

CSize CDC::GetTextExtent(const CString& str) const
{
    return GetTextExtent((LPCWSTR)str, str.GetLength());
}

BOOL CDC::GetTextMetrics(LPTEXTMETRICW lpMetrics) const
{
    return ::GetTextMetricsW(m_hAttribDC, lpMetrics);
}

COLORREF CDC::SetTextColor(COLORREF crColor)
{
    return ::SetTextColor(m_hDC, crColor);
}

COLORREF CDC::GetTextColor() const
{
    return ::GetTextColor(m_hAttribDC);
}

COLORREF CDC::SetBkColor(COLORREF crColor)
{
    return ::SetBkColor(m_hDC, crColor);
}

COLORREF CDC::GetBkColor() const
{
    return ::GetBkColor(m_hAttribDC);
}

int CDC::SetBkMode(int nBkMode)
{
    return ::SetBkMode(m_hDC, nBkMode);
}

int CDC::GetBkMode() const
{
    return ::GetBkMode(m_hAttribDC);
}

int CDC::SetMapMode(int nMapMode)
{
    return ::SetMapMode(m_hDC, nMapMode);
}

int CDC::GetMapMode() const
{
    return ::GetMapMode(m_hAttribDC);
}

CPoint CDC::SetWindowOrg(int x, int y)
{
    POINT previous = {0, 0};
    ::SetWindowOrgEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

CPoint CDC::SetWindowOrg(POINT point)
{
    return SetWindowOrg(point.x, point.y);
}

CPoint CDC::GetWindowOrg() const
{
    POINT origin = {0, 0};
    ::GetWindowOrgEx(m_hAttribDC, &origin);
    return CPoint(origin.x, origin.y);
}

CPoint CDC::SetViewportOrg(int x, int y)
{
    POINT previous = {0, 0};
    ::SetViewportOrgEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

int CDC::GetClipBox(LPRECT lpRect) const
{
    return ::GetClipBox(m_hDC, lpRect);
}

int CDC::IntersectClipRect(int x1, int y1, int x2, int y2)
{
    return ::IntersectClipRect(m_hDC, x1, y1, x2, y2);
}

int CDC::IntersectClipRect(LPCRECT lpRect)
{
    return ::IntersectClipRect(m_hDC, lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
}

int CDC::GetDeviceCaps(int nIndex) const
{
    return ::GetDeviceCaps(m_hAttribDC, nIndex);
}

int CDC::SaveDC()
{
    return ::SaveDC(m_hDC);
}

BOOL CDC::RestoreDC(int nSavedDC)
{
    return ::RestoreDC(m_hDC, nSavedDC);
}

// --- paint, client and window DCs ---------------------------------------------

CPaintDC::CPaintDC(CWnd* pWnd) : m_ps(), m_hWnd(pWnd != NULL ? pWnd->m_hWnd : NULL)
{
    if (m_hWnd == NULL || !Attach(::BeginPaint(m_hWnd, &m_ps)))
        AfxTraceLastError(L"BeginPaint", L"CPaintDC");
}

CPaintDC::~CPaintDC()
{
    if (m_hWnd != NULL)
        ::EndPaint(m_hWnd, &m_ps);
    Detach();
}

CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd != NULL ? pWnd->m_hWnd : NULL)
{
    if (!Attach(::GetDC(m_hWnd)))
        AfxTraceLastError(L"GetDC", L"CClientDC");
}

CClientDC::~CClientDC()
{
    if (m_hDC != NULL)
        ::ReleaseDC(m_hWnd, Detach());
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd != NULL ? pWnd->m_hWnd : NULL)
{
    if (!Attach(::GetWindowDC(m_hWnd)))
        AfxTraceLastError(L"GetWindowDC", L"CWindowDC");
}

CWindowDC::~CWindowDC()
{
    if (m_hDC != NULL)
        ::ReleaseDC(m_hWnd, Detach());
}
