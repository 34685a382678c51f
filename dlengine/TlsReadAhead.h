#pragma once

#include <curl/curl.h>

// Lets OpenSSL take every TLS record the socket holds in one read, instead of
// two socket reads (record header, then body) per record.
bool EnableTlsReadAhead(CURL* easy);
