// Addresses of the usage reports: the counting service's endpoint (a
// setting) with the report's values in its query, each percent-encoded so
// that no value, the catalogue's ids in event texts included, can change the
// host or the path.
#pragma once

#include "framework/String.h"

// Setting QUORVAN_REPORT_URL: an http or https address; anything else (or
// nothing) gives the built-in endpoint.
CString ConfiguredReportEndpoint();

// UTF-8 bytes, with everything but letters, digits and "-._~" as %XX.
CString PercentEncode(const CString& text);

// endpoint?id=<id>&tag=<tag or the no-tag mark>&ver=<version>&ev=<event>
CString BuildReportAddress(const CString& endpoint, const CString& id, const CString& tag,
                           const CString& version, const CString& eventText);
