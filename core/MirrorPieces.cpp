#include "core/MirrorPieces.h"

// No built-in mirrors in this build; the catalogue layer brings its own pieces.
CString AssembleMirrorPieces() { return CString(); }
