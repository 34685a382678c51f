// The one check before every raw write to a disk and every tool run that
// changes a disk: the disk must be the one the user chose, present now, and
// neither the disk holding the system drive nor the one holding the running
// program. System and program disks are asked of the machine at each call
// (disk numbers change when sticks come and go), through the volumes'
// extents, so a volume spanning several disks protects all of them.
#pragma once

#include <windows.h>

#include "framework/Array.h"
#include "framework/String.h"

enum DiskGuardVerdict {
    kDiskSafe = 0,
    kDiskNotChosen = 1,     // no disk chosen, or another one than the one asked about
    kDiskNotPresent = 2,    // no disk of that number answers now
    kDiskHoldsSystem = 3,   // holds (part of) the system drive
    kDiskHoldsProgram = 4,  // holds (part of) the drive the program runs from
    kDiskUnprovable = 5,    // a local system or program drive whose disks cannot be told
    kDiskNotUsb = 6,        // not on the USB bus
    kDiskHoldsData = 7,     // holds (part of) the data folder's drive
    kDiskHoldsWork = 8,     // holds (part of) the work folder's drive
    kDiskSwapped = 9,       // the chosen stick is gone or now has another number
    kRootRefused = 10,      // an empty root, or one that is not on the chosen stick
};

// kDiskSafe or why the disk may not be changed. The system drive is
// CQuorvanApp::m_strSystemDrive (none inside PE), the program's drive that
// of CQuorvanApp::m_strModulePath (none for a network path).
int CheckDiskChange(int diskNumber, int chosenDiskNumber);
// The same as a yes or no; a refusal is logged with its reason.
BOOL IsDiskSafeToChange(int diskNumber, int chosenDiskNumber);

// The check before every change the USB make makes to a stick (a raw write,
// a lock or dismount, attributes, a label, a mount-point removal, a tool's
// command line): disk N must be the chosen stick, found again now by its
// interface path (numbers are reused as sticks come and go), on the USB bus,
// and hold none of the system, program, data and work folders' drives.
int CheckStickChange(int diskNumber, const CString& stickPath);
// For command lines that number disks from 1.
inline int CheckStickOrdinal(int ordinal, const CString& stickPath) { return CheckStickChange(ordinal - 1, stickPath); }
// A root the make writes to or labels ("E:"): on the chosen stick now.
int CheckStickRoot(const CString& root, const CString& stickPath);
// The same as yes or no; a refusal is logged with its reason.
BOOL IsStickSafeToChange(int diskNumber, const CString& stickPath);
BOOL IsStickRootSafe(const CString& root, const CString& stickPath);

// The disks a drive's volume lies on ("C:"); false when the machine cannot say.
bool GetVolumeDiskNumbers(const CString& drive, CArray<int>& disks);
// Whether disk N is on the USB bus, asked of the disk itself (numbers change
// as sticks come and go); false when the disk does not answer.
bool GetDiskOnUsb(int diskNumber, bool& usb);
