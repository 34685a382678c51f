#include "disk/PartitionNames.h"

#include "core/Literal.h"
#include "disk/DiskTexts.h"

CString GuidToText(const GUID& guid) {
    CString text;
    text.Format(LW(L"{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"),
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3, guid.Data4[0],
                guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5],
                guid.Data4[6], guid.Data4[7]);
    text.MakeUpper();
    return text;
}

CString GptPartitionTypeName(const CString& guidText) {
    struct TypeName {
        const wchar_t* guid;
        const wchar_t* name;
    };
    // Decoded at each call: the literal decoder keeps them cached.
    const TypeName types[] = {
        {LW(L"{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}"), EfiSystemPartitionTypeName()},
        {LW(L"{E3C9E316-0B5C-4DB8-817D-F92DF00215AE}"), MsrPartitionTypeName()},
        {LW(L"{EBD0A0A2-B9E5-4433-87C0-68B6B72699C7}"), LW(L"基本数据分区")},
        {LW(L"{DE94BBA4-06D1-4D40-A16A-BFD50179D6AC}"), LW(L"Windows 恢复分区")},
        {LW(L"{5808C8AA-7E8F-42E0-85D2-E1E90434CFB3}"), LW(L"LDM 元数据分区")},
        {LW(L"{AF9B60A0-1431-4F62-BC68-3311714A69AD}"), LW(L"LDM 数据分区")},
        {LW(L"{E75CAF8F-F680-4CEE-AFA3-B001E56EFC2D}"), LW(L"存储空间分区")},
        {LW(L"{21686148-6449-6E6F-744E-656564454649}"), LW(L"BIOS 启动分区")},
        {LW(L"{0FC63DAF-8483-4772-8E79-3D69D8477DE4}"), LW(L"Linux 文件系统")},
        {LW(L"{0657FD6D-A4AB-43C4-84E5-0933C84B4F4F}"), LW(L"Linux 交换分区")},
        {LW(L"{E6D6D379-F507-44C2-A23C-238F2A3DF928}"), LW(L"Linux LVM")},
        {LW(L"{A19D880F-05FC-4D3B-A006-743F0F84911E}"), LW(L"Linux RAID")},
        {LW(L"{4F68BCE3-E8CD-4DB1-96E7-FBCAF984B709}"), LW(L"Linux 根分区 (x86-64)")},
        {LW(L"{48465300-0000-11AA-AA11-00306543ECAC}"), LW(L"Apple HFS+")},
        {LW(L"{7C3457EF-0000-11AA-AA11-00306543ECAC}"), LW(L"Apple APFS")},
    };
    for (const TypeName& type : types) {
        if (guidText == type.guid)
            return CString(type.name);
    }
    return guidText;
}

CString MbrPartitionTypeName(BYTE type) {
    switch (type) {
    case 0x04:
        return LW(L"FAT16 (32MB 以下)");
    case 0x05:
        return LW(L"扩展分区");
    case 0x06:
        return LW(L"FAT16");
    case 0x07:
        return LW(L"NTFS/exFAT");
    case 0x0B:
        return LW(L"FAT32");
    case 0x0C:
        return LW(L"FAT32 (LBA)");
    case 0x0E:
        return LW(L"FAT16 (LBA)");
    case 0x0F:
        return LW(L"扩展分区 (LBA)");
    case 0x15:
        return LW(L"隐藏扩展分区");
    case 0x16:
        return LW(L"隐藏 FAT16");
    case 0x17:
        return LW(L"隐藏 NTFS/exFAT");
    case 0x1B:
        return LW(L"隐藏 FAT32");
    case 0x1C:
        return LW(L"隐藏 FAT32 (LBA)");
    case 0x1D:
        return LW(L"隐藏分区 (1D)");
    case 0x1F:
        return LW(L"隐藏扩展分区 (LBA)");
    case 0x42:
        return LW(L"动态磁盘分区");
    default: {
        CString text;
        text.Format(LW(L"0x%02X"), type);
        return text;
    }
    }
}
