// The program's built-in keys, in one place. Each is a setting with a default;
// the PE environment must be given the same values, so they change together.
#pragma once

#include "framework/String.h"

// Password of the hex-RC4 encoder for catalogue texts, task INI files and
// verified digests. Setting: QUORVAN_INI_KEY.
CString ConfiguredIniKey();
// Password with which the settings INI's values are encoded. Setting: QUORVAN_SETTINGS_KEY.
CString ConfiguredSettingsKey();
// Password from which the skin pack's decipher key is derived: a build
// setting (CMake QUORVAN_SKIN_PASSWORD), since the pack is enciphered with it.
CString ConfiguredSkinPassword();
