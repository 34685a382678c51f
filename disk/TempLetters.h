// Temporary drive letters for partitions that have none, by a DOS device
// definition with a raw target path.
#pragma once

#include <windows.h>

#include "framework/String.h"

// A mount target names one partition in one of two forms:
//   "disk:partition" in decimal (the partition key), partition 1 or above
//       -> \Device\HarddiskN\PartitionM
//   letters, digits, braces and hyphens only ("Volume{...}", "Harddisk1Partition2")
//       -> \??\<text>
// The device path of a target; empty for a text in neither form.
CString MountTargetDevicePath(const CString& target);

// The first letter from C to Z that is free ("E:"), or NoDriveLetterText().
CString FindFreeDriveLetter();
// Gives the target's partition the first free letter; the drive text, or an
// empty text on every failure (nothing is left defined then). broadcast 0
// keeps the change from being announced to every window.
CString MountPartitionOnLetter(CString target, int broadcast);
// Removes exactly the definition of `drive` for the target's partition.
BOOL UnmountPartitionLetter(const CString& target, const CString& drive);
