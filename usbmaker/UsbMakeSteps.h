// Disk steps of the USB make that need no page: fixed tool templates, a new
// MBR disk signature, and the removal of a mount point Windows added. Each
// step that changes a stick is checked against the chosen stick's interface
// path first (disk/DiskGuard.h).
#pragma once

#include <windows.h>

#include "framework/String.h"

// RunProcessWait of program with the disk's preparation arguments; TRUE for
// exit code 0.
BOOL RunCommandTemplate1(CString program, int number);
// RunProcessWait of the partition tweak tool (found on the search path) with
// the three texts; TRUE for exit code 0.
BOOL RunCommandTemplate3(const CString& first, const CString& second, const CString& third);
// Writes a new signature (seconds since 1970) at byte 440 of sector 0 of the
// disk, which must be the stick at stickPath.
BOOL SetNewDiskSignature(int diskNumber, const CString& stickPath);
// Removes the mount point at path (a root such as "E:") on systems that add
// one; FALSE when nothing was removed. The root must lie on the stick.
BOOL RemoveVolumeMountPoint(const CString& path, const CString& stickPath);

// The names of the make steps' tools in the work folder.
const wchar_t* ConsoleToolName();
const wchar_t* PackToolName();
const wchar_t* ReattachToolName();

// Divides every pause and wait limit of the make steps (tests only; 1 is
// the real time). Returns the divisor that was in force.
DWORD SetStepTimeDivisorForTest(DWORD divisor);
// A pause of the make steps, and a wait limit, after the divisor.
void StepSleep(DWORD ms);
DWORD StepWaitLimit(DWORD ms);
