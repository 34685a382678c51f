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

// Decodes pictures on a thread of its own while the UI thread is busy with
// other things. Each picture of `keep` is held for the first LoadSkinImage of
// its name (which waits for it when it is still being decoded); `prime` are
// decoded and dropped, for what the first decode of such a picture loads
// into the process (a large one costs some 35 ms more the first time under
// Wine). One prefetch at a time; GDI+ must be started. FALSE when the thread
// could not be started (LoadSkinImage then decodes as usual).
BOOL PrefetchSkinImages(const CString* prime, int primeCount, const CString* keep, int keepCount);
// Waits (bounded) for the prefetch thread and deletes what nobody took; due
// before GDI+ shuts down. FALSE when the thread is still running: what it
// holds is then left alone.
BOOL EndSkinPrefetch(DWORD timeoutMs);

// The first occurrence of `part` in `text` with case ignored, or null; a null
// text or an empty part gives `text`.
const wchar_t* FindNoCase(const wchar_t* text, const wchar_t* part);
