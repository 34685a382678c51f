// What the inventory reads from a lettered volume. A drive text is a letter
// and a colon ("D:").
#pragma once

#include <windows.h>

#include "framework/String.h"

// The volume label and file-system name; both outputs untouched on failure.
BOOL GetVolumeLabelAndFileSystem(const CString& drive, CString& label, CString& fileSystem);
// Free bytes available to the caller in MB; untouched on failure.
BOOL GetFreeSpaceMB(const CString& drive, double& freeMb);
// The Windows installed on the partition, from the version of its system
// file: "Windows 7", "Windows XP", ...; WindowsNotFoundText() without the
// file, UnknownWindowsText() for a version no known Windows has.
CString DetectInstalledWindows(const CString& drive);

// The disk and partition numbers of a device path ("\\.\D:", a disk path...).
BOOL QueryDeviceNumber(const CString& devicePath, int& disk, int& partition);
// TRUE when the drive text names partition `partition` of disk `disk` now.
BOOL DriveNamesPartition(const CString& drive, int disk, int partition);
