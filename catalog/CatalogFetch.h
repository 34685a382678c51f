// Fetching and parsing the online catalogue.
#pragma once

#include <windows.h>

// Fetches the catalogue from the mirrors and parses it into theApp; TRUE when
// a mirror gave an accepted document.
BOOL DownloadCatalog();
