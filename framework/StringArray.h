// CStringArray, the program's list of texts (mirror addresses, tokens).
#pragma once

#include "framework/Array.h"
#include "framework/String.h"

class CStringArray : public CArray<CString, const CString&> {};
