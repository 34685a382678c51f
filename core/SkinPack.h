// The skin pack: the zip archive of every picture of the user interface,
// stored in the program as base64 text and read by picture name.
#pragma once

#include <windows.h>

#include "framework/String.h"

namespace Gdiplus
{
class Image;
}
class CResourceZip;

// The skin pack's stored text (base64 of the enciphered zip), assembled from
// its pieces during static initialisation. Defined by the source that the
// build generates from res/skin (linked in by quorvan_link_resources).
extern CStringA g_skinArchiveText;

// The pack that pictures are read from; LoadSkinPackInto sets it. Requests
// fail while none is set or the pack is not open.
void UseSkinPack(CResourceZip* pack);

// The first entry in archive order whose path ends with `name` (case
// ignored), unpacked into a malloc'ed buffer the caller frees; null when
// there is none. `size` (optional) receives its unpacked size.
BYTE* ReadSkinEntry(const CString& name, int* size);
// Backslashes in the name are read as the zip's forward slashes.
BYTE* LoadSkinData(const CString& name, int* size);
// A new GDI+ image of the picture (the caller deletes it), or null. GDI+
// must be started.
Gdiplus::Image* LoadSkinImage(const CString& name);
// Takes over `bytes` (malloc'ed; always freed) and decodes them as an image;
// null when they are not one.
Gdiplus::Image* ImageFromMemory(BYTE* bytes, int size);

// The first occurrence of `part` in `text` with case ignored, or null; a null
// text or an empty part gives `text`.
const wchar_t* FindNoCase(const wchar_t* text, const wchar_t* part);
