// The update link that the four install pages share: created hidden with
// the page, shown by the version check once the catalogue names a newer
// version, and kept for the rest of the process.
#pragma once

#include "ui/HyperLink.h"

void CreateUpdateLink(CHyperLink& link, CWnd* pPage);
void ShowUpdateLinkOn(CHyperLink& link);
