// Loading the program's own resources: the extraction plug-in, the tool
// archive and the skin pack. The application object's loaders call these.
#pragma once

#include <windows.h>

#include "framework/String.h"

class CResourceFile;
class CResourceZip;

// Ids of the program's BINARY resources.
const UINT kPluginResourceId = 155;
const UINT kToolArchiveResourceId = 145;

// Resource `id` of type BINARY from `module` into `target`: as stored with an
// empty password, else XTEA-deciphered under the raw MD5 of the password (in
// the thread's ANSI code page). FALSE when it is missing or unusable.
BOOL LoadBinaryResourceInto(CResourceFile& target, HMODULE module, UINT_PTR id, const CString& password);

// The extraction plug-in (155) and the tool archive (145) of the program's
// resource module.
BOOL LoadPluginResourceInto(CResourceFile& target, const CString& password);
BOOL LoadToolArchiveResourceInto(CResourceFile& target, const CString& password);

// Opens the skin pack from its base64-decoded bytes and makes it the pack
// that pictures are read from. With a password the bytes are deciphered into
// a buffer that lives for the rest of the process; without one the pack reads
// `decodedSkin` in place, which must then outlive it. A pack that cannot be
// opened stays closed and every picture request fails.
void LoadSkinPackInto(CResourceZip& target, CStringA& decodedSkin, const CString& password);
