/*
 * Draws a progress bar as a capsule with GDI+ and shows its percentage as text. SetPos stores a
 * clamped position and sends a message that causes a repaint; OnPaint then has DrawBar compose
 * track, fill and text in an off-screen bitmap and copy it to the window at once. DrawBackground
 * and DrawValueText are virtual, so a derived bar can change those steps alone. The tooltip window
 * is made on demand and stays inactive until it is given a text.
 */
#include "ui/MyProgressCtrl.h"

#include <stdlib.h>

#include <memory>

#include "core/Literal.h"

namespace
{

// COLORREF keeps red in the low byte and ARGB keeps blue there, so the channels are taken apart
// and not cast: 0x000A64F0 becomes 0xFFF0640A.
Gdiplus::ARGB OpaqueArgb(COLORREF color)
{
    return Gdiplus::Color::MakeARGB(255, GetRValue(color), GetGValue(color), GetBValue(color));
}

// 70 % of each of red, green and blue; alpha kept.
Gdiplus::Color DarkerShade(Gdiplus::ARGB argb)
{
    const Gdiplus::Color c(argb);
    // 0.2 v plus 0.5 v, cut to a whole number: 255 gives 178.
    auto shade = [](BYTE v) { return (BYTE)(0.4 * 0.5 * v + v / 2.0); };
    return Gdiplus::Color(c.GetA(), shade(c.GetR()), shade(c.GetG()), shade(c.GetB()));
}

// Full width of a cap's ellipse in pixels. DrawBar shortens the track by the same amount, so the
// two must agree.
const Gdiplus::REAL kCap = 10;

}  // namespace

// The literals are already ARGB, so 0xFF0000FF is opaque blue, while system colours arrive as
// COLORREF and need OpaqueArgb.
CMyProgressCtrl::CMyProgressCtrl()
    : m_clrBar(0xFF0000FF),
      m_clrTrack(0xFFADD8E6),
      m_clrOutline(0xFF808080),
      m_clrBackground(OpaqueArgb(::GetSysColor(COLOR_BTNFACE))),
      m_clrText(OpaqueArgb(::GetSysColor(COLOR_BTNTEXT))),
      m_bBackgroundPicture(1),
      m_bText(1),
      m_bOutline(1),
      m_nLower(0),
      m_nUpper(100),
      m_nRange(100),
      m_nStep(1),
      m_nPos(0)
{
}

CMyProgressCtrl::~CMyProgressCtrl()
{
}

void CMyProgressCtrl::InitToolTip()
{
    // Repeated calls are harmless: nothing happens once the tip exists, or while the bar has no
    // window to attach it to.
    if (m_toolTip.m_hWnd != NULL || m_hWnd == NULL)
        return;
    if (!m_toolTip.Create(this))
        return;
    m_toolTip.Activate(FALSE);
    m_toolTip.SetMaxTipWidth(400);
}

void CMyProgressCtrl::SetToolTipText(LPCWSTR lpszText)
{
    if (lpszText == NULL)
        return;
    InitToolTip();
    if (m_toolTip.m_hWnd == NULL)
        return;
    // The tool is registered once, under id 1; later calls only replace its text. A NULL text
    // returns earlier and leaves the present tip alone.
    if (m_toolTip.GetToolCount() == 0)
    {
        CRect client;
        GetClientRect(&client);
        m_toolTip.AddTool(this, lpszText, &client, 1);
    }
    m_toolTip.UpdateTipText(lpszText, this, 1);
    m_toolTip.Activate(TRUE);
}

BOOL CMyProgressCtrl::PreTranslateMessage(MSG* pMsg)
{
    InitToolTip();
    // The tip learns of mouse movement only through relayed messages; without this it would not
    // pop up.
    if (m_toolTip.m_hWnd != NULL)
        m_toolTip.RelayEvent(pMsg);
    return CProgressCtrl::PreTranslateMessage(pMsg);
}

void CMyProgressCtrl::OnPaint()
{
    CPaintDC dc(this);
    Gdiplus::Graphics graphics(dc.m_hDC);
    DrawBar(&graphics);
}

BOOL CMyProgressCtrl::OnEraseBkgnd(CDC*)
{
    // Nothing is erased, as a background flash before the finished picture arrives would show as
    // flicker.
    return FALSE;
}

HBRUSH CMyProgressCtrl::CtlColor(CDC*, UINT)
{
    return (HBRUSH)::GetStockObject(HOLLOW_BRUSH);
}

void CMyProgressCtrl::OnNcPaint()
{
    // No border.
}

void CMyProgressCtrl::DrawBar(Gdiplus::Graphics* pGraphics)
{
    CRect client;
    GetClientRect(&client);
    if (client.Width() <= 0 || client.Height() <= 0)
        return;
    // Drawn off screen in one picture, so the bar never flickers.
    Gdiplus::Bitmap picture(client.Width(), client.Height(), PixelFormat32bppARGB);
    Gdiplus::Graphics graphics(&picture);
    graphics.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    const BOOL horizontal = (GetStyle() & PBS_VERTICAL) == 0;

    // One pixel less each way keeps the outline's right and bottom edges inside the bitmap. A
    // client width of 300 gives 299 here and a horizontal track of 289, whose right cap then
    // reaches 299.
    const Gdiplus::RectF full((Gdiplus::REAL)client.left, (Gdiplus::REAL)client.top,
                              (Gdiplus::REAL)client.Width() - 1, (Gdiplus::REAL)client.Height() - 1);
    Gdiplus::RectF track = full;
    if (horizontal)
    {
        track.Width -= kCap;
    }
    else
    {
        track.Y += kCap;
        track.Height -= kCap;
    }

    if (m_bBackgroundPicture)
    {
        // Without a bitmap the off-screen picture stays transparent around the capsule, so the
        // window's existing pixels show there.
        if (m_bmpBackground.m_hObject != NULL)
        {
            Gdiplus::Bitmap background((HBITMAP)m_bmpBackground.m_hObject, NULL);
            graphics.DrawImage(&background, 0, 0);
        }
    }
    else
    {
        DrawBackground(&graphics);
    }

    // A negative lower bound is shifted to zero: lower -50, range 100 and position 0 give 50.
    // SetPos clamps to m_nLower and m_nUpper but this divides by m_nRange, so whoever changes the
    // bounds must set the range too. A range of 0 counts as 0 %.
    const int percent = m_nRange > 0 ? (int)((abs(m_nLower) + m_nPos) * (100.0 / m_nRange)) : 0;
    Gdiplus::RectF fill = track;
    if (horizontal)
    {
        fill.Width = track.Width / 100 * percent;
    }
    else
    {
        // The height is cut to whole pixels and Y moved down by the rest, so a vertical bar grows
        // from the bottom.
        fill.Height = (Gdiplus::REAL)(int)(track.Height / 100 * percent);
        fill.Y = track.Y + track.Height - fill.Height;
    }

    // At 0 % the fill is left out, because a capsule of no width would still show its caps; the
    // track gets the dark cap instead.
    DrawRoundedBar(&graphics, track, m_clrTrack, m_clrOutline, horizontal, percent == 0);
    if (percent != 0)
        DrawRoundedBar(&graphics, fill, m_clrBar, m_clrOutline, horizontal, FALSE);
    DrawValueText(&graphics, percent, full, fill, track, horizontal);
    pGraphics->DrawImage(&picture, 0, 0);
}

void CMyProgressCtrl::DrawRoundedBar(Gdiplus::Graphics* pGraphics, const Gdiplus::RectF& rc,
                                     Gdiplus::ARGB clrFill, Gdiplus::ARGB clrOutline, BOOL bHorizontal,
                                     BOOL bDarkCap)
{
    Gdiplus::GraphicsPath path;
    if (bHorizontal)
    {
        // The right arc runs from bottom to top and the left one from top to bottom, so
        // CloseFigure only has to join the lower ends. The right cap lies beyond rc by kCap, the
        // room DrawBar set aside.
        path.AddArc(rc.X + rc.Width, rc.Y, kCap, rc.Height, 90, -180);
        path.AddArc(rc.X, rc.Y, kCap, rc.Height, 270, -180);
    }
    else
    {
        path.AddArc(rc.X, rc.Y - kCap, rc.Width, kCap, 0, 180);
        path.AddArc(rc.X, rc.Y + rc.Height - kCap, rc.Width, kCap, 180, -180);
    }
    path.CloseFigure();
    Gdiplus::SolidBrush brush((Gdiplus::Color(clrFill)));
    pGraphics->FillPath(&brush, &path);
    if (m_bOutline)
    {
        Gdiplus::Pen pen(Gdiplus::Color(clrOutline), 1);
        pGraphics->DrawPath(&pen, &path);
    }
    if (bDarkCap)
    {
        Gdiplus::SolidBrush dark(DarkerShade(clrFill));
        if (bHorizontal)
            pGraphics->FillEllipse(&dark, rc.X, rc.Y, kCap, rc.Height);
        else
            pGraphics->FillEllipse(&dark, rc.X, rc.Y + rc.Height - kCap, rc.Width, kCap);
    }
}

void CMyProgressCtrl::DrawBackground(Gdiplus::Graphics* pGraphics)
{
    pGraphics->Clear(Gdiplus::Color(m_clrBackground));
}

void CMyProgressCtrl::DrawValueText(Gdiplus::Graphics* pGraphics, int nPercent, const Gdiplus::RectF& rcText,
                                    const Gdiplus::RectF&, const Gdiplus::RectF&, BOOL)
{
    if (!m_bText)
        return;
    CWnd* pParent = GetParent();
    HFONT hFont = pParent != NULL ? (HFONT)pParent->SendMessage(WM_GETFONT) : NULL;
    // lfHeight is in pixels: 12 pixels at 96 dpi make 12 * 72 / 96 = 9 points.
    LOGFONTW lf = {};
    if (hFont == NULL || ::GetObjectW(hFont, sizeof(lf), &lf) == 0)
        return;
    // A positive height (cell height) names the size as well as a negative one.
    const Gdiplus::REAL points = abs(lf.lfHeight) * 72.0f / pGraphics->GetDpiY();
    if (points <= 0)
        return;
    Gdiplus::Font named(lf.lfFaceName, points, Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    const Gdiplus::Font* font = &named;
    // Declared out here because font may point to it until DrawString has run.
    std::unique_ptr<Gdiplus::Font> substitute;
    if (named.GetLastStatus() != Gdiplus::Ok)
    {
        // GDI+ finds only installed faces; GDI substitutes one for a face the
        // machine lacks, so the text takes the face GDI draws the parent with.
        HDC hDC = ::GetDC(m_hWnd);
        substitute.reset(new Gdiplus::Font(hDC, hFont));
        ::ReleaseDC(m_hWnd, hDC);
        if (substitute->GetLastStatus() != Gdiplus::Ok)
            return;
        font = substitute.get();
    }
    CString text;
    text.Format(LW(L"%d%%"), nPercent);
    Gdiplus::StringFormat format;
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    Gdiplus::SolidBrush brush((Gdiplus::Color(m_clrText)));
    // Centred in the whole bar and not in the fill, so the number stays put as the bar grows.
    pGraphics->DrawString(text, text.GetLength(), font, rcText, &format, &brush);
}
