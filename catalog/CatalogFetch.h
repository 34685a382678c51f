// Fetching and parsing the online catalogue (theApp.DownloadCatalog fetches;
// the parser fills theApp's catalogue containers).
#pragma once

#include <windows.h>

#include "framework/String.h"
#include "framework/StringArray.h"

// Reads the catalogue INI at `path` into theApp's containers (plain, or with
// names and values hex-RC4 enciphered under theApp.m_strIniKey). FALSE only
// when the file does not exist; the containers are then unchanged.
BOOL ParseCatalogIni(const CString& path, BOOL enciphered);

// The mirror list's text form: catalogue URLs separated by '|'. Splits every
// entry of `urls` into one entry per URL (spaces trimmed, empty fields
// dropped); the setting QUORVAN_MIRRORS, in the same form, replaces the list
// when it is set and names at least one URL.
void FinishMirrorList(CStringArray& urls);
