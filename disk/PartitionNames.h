// Names of partition types and the text form of GUIDs, as the inventory's
// rows show them.
#pragma once

#include <windows.h>

#include "framework/String.h"

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
CString GuidToText(const GUID& guid);
// The name of a well-known GPT partition type, by its GuidToText form; any
// other GUID text is returned as it is.
CString GptPartitionTypeName(const CString& guidText);
// The name of an MBR partition type byte; other bytes as "0xNN".
CString MbrPartitionTypeName(BYTE type);
