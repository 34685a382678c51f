#pragma once

// The boot record the preparation tool writes and the stick checker reads:
// boot code at the start of sector 0 (a mark, then the choice text the make
// step gave), and the boot area after it, which names the size it was made for.

#include <windows.h>

#include <string>

namespace bootprep
{
constexpr char kBootCodeMark[] = "QVBOOT1";  // sector 0, offset 0
constexpr char kBootAreaMark[] = "QVAREA1";  // sector 1, offset 0
constexpr DWORD kBootCodeBytes = 440;        // the signature follows
}
