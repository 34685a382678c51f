#include "disk/DiskTexts.h"

#include <winioctl.h>

#include "core/Literal.h"

const wchar_t* NoDriveLetterText() { return LW(L"无盘符"); }
const wchar_t* NoTempLetterText() { return LW(L"无"); }
const wchar_t* NoFileSystemText() { return LW(L"未知"); }
const wchar_t* NoVolumeLabelText() { return LW(L"无卷标"); }
const wchar_t* NoWindowsText() { return LW(L"未检测"); }
const wchar_t* WindowsNotFoundText() { return LW(L"未找到系统"); }
const wchar_t* UnknownWindowsText() { return LW(L"未知系统"); }

const wchar_t* PartitionStyleText(int style) {
    switch (style) {
    case PARTITION_STYLE_MBR:
        return LW(L"MBR");
    case PARTITION_STYLE_GPT:
        return LW(L"GPT");
    case PARTITION_STYLE_RAW:
        return LW(L"RAW");
    default:
        return L"";
    }
}

const wchar_t* ActivePartitionText() { return LW(L"活动"); }
const wchar_t* InactivePartitionText() { return LW(L"非活动"); }

const wchar_t* EfiSystemPartitionTypeName() { return LW(L"EFI 系统分区"); }
const wchar_t* MsrPartitionTypeName() { return LW(L"Microsoft 保留分区"); }

const wchar_t* DataFolderFileSystem() { return LW(L"NTFS"); }
const wchar_t* DataFolderNotFoundText() { return LW(L"无可用数据目录"); }

CString MakePartitionKey(int disk, int partition) {
    CString key;
    key.Format(LW(L"%d:%d"), disk, partition);
    return key;
}
