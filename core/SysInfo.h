#pragma once

#include <windows.h>

#include "framework/String.h"

// System facts outside WMI: memory, firmware, volume encryption, versions.
// Memory, firmware and encryption are asked through the platform seam
// (core/Platform.h), so a simulated machine can answer them.

// The installed memory in bytes: the kernel's installed-memory query (unless
// skipKernelQuery), else the total physical memory of the memory status; 0
// when neither answers.
void GetInstalledMemoryBytes(ULONGLONG& bytes, BOOL skipKernelQuery);

// 1 when the machine started through UEFI, 0 through a legacy BIOS. Enables
// the firmware, backup and restore privileges of the process first. On UEFI
// secureBoot receives the first byte of the secure-boot variable when it can
// be read; otherwise it is 0.
int DetectFirmware(BYTE& secureBoot);

// A volume's disk-encryption protection state through the shell property
// system, for a drive text or another parsing name: 1 encrypted (raw values
// 1, 3, 4, 5, 6 and 8), 0 not, 2 unknown (no shell item, no property, or a
// value that is no number). rawValue receives the property's value (0 when
// unknown; a volume without the property reads as 0).
int GetVolumeEncryption(const wchar_t* volume, int& rawValue);

// The product version of a file's version resource as four numbers joined by
// points, "a.b.c.d". A missing path or a folder gives "文件不存在"; a file
// without a version block gives "无版本信息".
CString GetFileVersionString(const wchar_t* path);
