// The fixed texts of the disk inventory's rows. Readers of the rows compare
// fields against these, never against a literal of their own.
#pragma once

#include <windows.h>

#include "framework/String.h"

// drive_letter of a partition without a letter; also what FindFreeDriveLetter
// returns when every letter from C to Z is in use.
const wchar_t* NoDriveLetterText();
// temp_letter of a row that has no temporary letter.
const wchar_t* NoTempLetterText();
// file_system, volume_label and windows_version of a row whose volume was not read.
const wchar_t* NoFileSystemText();
const wchar_t* NoVolumeLabelText();
const wchar_t* NoWindowsText();
// DetectInstalledWindows: no system file on the partition, or a version no
// known Windows has.
const wchar_t* WindowsNotFoundText();
const wchar_t* UnknownWindowsText();

// partition_style_text of a disk: 0 MBR, 1 GPT, 2 RAW; empty for anything else.
const wchar_t* PartitionStyleText(int style);
// partition_id of an MBR row.
const wchar_t* ActivePartitionText();
const wchar_t* InactivePartitionText();

// type_name of the EFI system partition (the boot partition of GPT disks)
// and of the Microsoft reserved partition (never given a temporary letter).
const wchar_t* EfiSystemPartitionTypeName();
const wchar_t* MsrPartitionTypeName();

// The only file system the data folder is put on.
const wchar_t* DataFolderFileSystem();
// ChooseDataFolder's result when no folder could be made.
const wchar_t* DataFolderNotFoundText();

// The key that names partition `partition` of disk `disk`: "disk:partition"
// in decimal, the two-part form of a mount target.
CString MakePartitionKey(int disk, int partition);
