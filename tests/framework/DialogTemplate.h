// Builds a DLGTEMPLATE with its items in memory, the layout the dialog
// manager reads: WORD-aligned strings, items on DWORD boundaries.
#pragma once

#include <windows.h>

#include <vector>

class DialogTemplate
{
public:
    DialogTemplate(DWORD style, short cx, short cy, const wchar_t* title = L"")
    {
        DLGTEMPLATE head = {};
        head.style = style | DS_SETFONT;
        head.cx = cx;
        head.cy = cy;
        Append(&head, sizeof(head));
        AppendWord(0);  // no menu
        AppendWord(0);  // the dialog class
        AppendString(title);
        AppendWord(8);
        AppendString(L"MS Shell Dlg");
    }

    // A control of a predefined class (0x0080 button, 0x0081 edit, 0x0082 static).
    DialogTemplate& Add(WORD classAtom, WORD id, DWORD style, short x, short y, short cx, short cy,
                        const wchar_t* text = L"")
    {
        Align(4);
        DLGITEMTEMPLATE item = {};
        item.style = style | WS_CHILD | WS_VISIBLE;
        item.x = x;
        item.y = y;
        item.cx = cx;
        item.cy = cy;
        item.id = id;
        Append(&item, sizeof(item));
        AppendWord(0xFFFF);
        AppendWord(classAtom);
        AppendString(text);
        AppendWord(0);  // no creation data
        reinterpret_cast<DLGTEMPLATE*>(m_bytes.data())->cdit++;
        return *this;
    }

    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(m_bytes.data()); }

private:
    void Append(const void* data, size_t size)
    {
        const BYTE* p = static_cast<const BYTE*>(data);
        m_bytes.insert(m_bytes.end(), p, p + size);
    }
    void AppendWord(WORD w) { Append(&w, sizeof(w)); }
    void AppendString(const wchar_t* s) { Append(s, (wcslen(s) + 1) * sizeof(wchar_t)); }
    void Align(size_t n)
    {
        while (m_bytes.size() % n != 0)
            m_bytes.push_back(0);
    }

    std::vector<BYTE> m_bytes;  // heap storage: the start is DWORD-aligned
};
