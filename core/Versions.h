#pragma once

// Compares two four-part version texts ("1.2.10.0") number by number from
// the first: 1 when first is newer, -1 when older, 0 when equal, -2 when
// either is null. Missing parts count as 0; parsing stops at the first part
// that is no number, so "1.x.3" reads as 1.0.0.0 and "" as 0.0.0.0.
int CompareVersions(const wchar_t* first, const wchar_t* second);
