#pragma once

// The shell item of a simulated volume: the volume-protection property that
// the program reads to tell an encrypted volume, answered from the model at
// each read (the stand-in encryption tool changes it while the program polls).

#include "simmachine/Model.h"

#include <shobjidl.h>
#include <propsys.h>

namespace simmachine
{
// The property's name, and the key the simulated machine hands out for it
// (the program only passes the key back).
extern const wchar_t kProtectionPropertyName[];
extern const PROPERTYKEY kProtectionKey;

// An IShellItem2 (or IShellItem) of volume letter: in *item, with a reference.
HRESULT CreateVolumeItem(const ModelFile& model, wchar_t letter, REFIID riid, void** item);
}
