// The built-in mirror list in its stored form: pieces kept out of order and
// joined here into the enciphered number list that start-up deciphers.
#pragma once

#include "framework/String.h"

CString AssembleMirrorPieces();
