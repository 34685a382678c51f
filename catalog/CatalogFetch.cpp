#include "catalog/CatalogFetch.h"

// The catalogue is not fetched yet: start-up goes on with the built-in lists.
BOOL DownloadCatalog() { return FALSE; }
