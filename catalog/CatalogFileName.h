// File names that come from the catalogue are outside input: before one is
// joined to a storage folder it must name a plain file inside that folder.
#pragma once

#include "framework/String.h"

// Why `name` cannot be used as a file directly inside `folder` (empty: judge
// the name alone), or null when it can: it is empty, holds "..", a drive or
// stream colon, a path separator or a control character, is a reserved device
// name (CON, aux.7z, "nul .img"...), or the joined path reaches MAX_PATH.
const wchar_t* CatalogFileNameProblem(const CString& name, const CString& folder);
