// Raw access to the first sector of a disk named by its disk number, and the
// disk attributes that stand in the way of raw writes.
#pragma once

#include <windows.h>

// Bytes of sector 0 that these functions read and write: one master boot record.
const DWORD kSector0Bytes = 512;

// Reads the first 512 bytes of the disk into buffer. Nothing is logged.
BOOL ReadDiskFirstSector(int diskNumber, BYTE* buffer);

// The checks of a master boot record held in a 512-byte buffer. An entry of
// the four-entry table is used when its sector count is not 0.

// Whether the first used entry is also the used entry that starts lowest
// (TRUE for a table without used entries).
BOOL IsFirstEntryLowest(const BYTE* buffer);
// The lowest starting sector among the used entries, in MiB of 512-byte
// sectors (0xFFFFFFFF sectors' worth when no entry is used).
double FirstPartitionOffsetMiB(const BYTE* buffer);
// Sets index to the last used entry (unchanged when none is) and returns that
// entry's size in whole MiB when it is entry 1, 2 or 3; 0.0 otherwise.
double LastUsedPartitionEntry(const BYTE* buffer, int& index);

// Sector 0 read and written while the disk is locked; only disks of 512-byte
// sectors are handled. The write goes only to the disk the user chose
// (chosenDiskNumber), when the disk guard allows it (IsDiskSafeToChange), and
// clears the disk's offline and read-only attributes after it.
BOOL ReadSector0Locked(int diskNumber, BYTE* buffer);
BOOL WriteSector0Locked(int diskNumber, const BYTE* buffer, int chosenDiskNumber);

// Clears the disk's offline and read-only attributes (not persistently). The
// result only tells whether the disk could be opened.
BOOL ClearDiskOfflineReadOnly(int diskNumber);
