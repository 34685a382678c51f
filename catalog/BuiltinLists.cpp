// The skeleton of the catalogue that the program itself decides: which
// categories and built-in entries exist for this machine. The catalogue only
// fills them in.
#include "core/QuorvanApp.h"

#include "core/Literal.h"

namespace {

struct Row {
    const wchar_t* name;
    int badge;
};

struct Variant {
    Row categories[8];
    int categoryCount;
    Row group1[8];
    Row group2[3];
    Row group3[8];
    const wchar_t* recommendation;
    int peIndex;
};

// Partition style first (a GPT disk boots only what UEFI can start), then
// memory, then the Windows that is installed now.
Variant ChooseVariant(const CString& currentOs, ULONGLONG memoryBytes, BOOL systemDiskNotMbr) {
    if (systemDiskNotMbr) {
        return Variant{
            {{LW(L"Win11"), 1}, {LW(L"Win10"), 0}, {LW(L"Server"), 0}, {LW(L"Win81"), 0},
             {LW(L"Win7"), 2}, {LW(L"WinXP"), 2}, {LW(L"Lite"), 2}, {nullptr, 0}},
            7,
            {{LW(L"Orig_Win11_23H2"), 1}, {LW(L"Orig_Win11_LTSC"), 0}, {LW(L"Orig_Win10_22H2"), 0},
             {LW(L"Orig_Win10_LTSC"), 0}, {LW(L"Orig_Server2019"), 2}, {LW(L"Orig_Win81"), 2},
             {LW(L"Orig_Win7_SP1"), 2}, {LW(L"Orig_WinXP_SP3"), 2}},
            {{LW(L"Tool_DriverPack"), 1}, {LW(L"Tool_Runtime"), 0}, {LW(L"Tool_Office"), 0}},
            {{LW(L"Lite_Win11"), 1}, {LW(L"Lite_Win10"), 0}, {LW(L"Lite_Win10_LTSC"), 0},
             {LW(L"Lite_Server"), 0}, {LW(L"Lite_Win81"), 2}, {LW(L"Lite_Win7"), 2},
             {LW(L"Lite_Win7_X86"), 2}, {LW(L"Lite_WinXP"), 2}},
            LW(L"本机以 UEFI 方式启动（GPT 磁盘），推荐安装 Windows 11 或 Windows 10 64 位"),
            2,
        };
    }
    const double memoryMb = static_cast<double>(memoryBytes) / 1024.0 / 1024.0;
    if (memoryMb > 3000.0) {
        if (currentOs == LW(L"Windows XP") || currentOs == LW(L"Windows Vista") ||
            currentOs == LW(L"Windows 7")) {
            return Variant{
                {{LW(L"Win7"), 1}, {LW(L"Win10"), 0}, {LW(L"Win81"), 0}, {LW(L"WinXP"), 0},
                 {LW(L"Server"), 0}, {LW(L"Lite"), 0}, {LW(L"Featured"), 0}, {LW(L"Win11"), 2}},
                8,
                {{LW(L"Orig_Win7_SP1"), 1}, {LW(L"Orig_Win10_22H2"), 0}, {LW(L"Orig_Win10_LTSC"), 0},
                 {LW(L"Orig_Win81"), 0}, {LW(L"Orig_WinXP_SP3"), 0}, {LW(L"Orig_Server2019"), 0},
                 {LW(L"Orig_Win11_LTSC"), 0}, {LW(L"Orig_Win11_23H2"), 2}},
                {{LW(L"Tool_DriverPack"), 1}, {LW(L"Tool_Runtime"), 0}, {LW(L"Tool_Office"), 0}},
                {{LW(L"Lite_Win7"), 1}, {LW(L"Lite_Win10"), 0}, {LW(L"Lite_Win10_LTSC"), 0},
                 {LW(L"Lite_Win81"), 0}, {LW(L"Lite_WinXP"), 0}, {LW(L"Lite_Win7_X86"), 0},
                 {LW(L"Lite_Server"), 0}, {LW(L"Lite_Win11"), 2}},
                LW(L"检测到本机为较早的 Windows，推荐安装 Windows 7 或 Windows 10"),
                2,
            };
        }
        return Variant{
            {{LW(L"Win10"), 1}, {LW(L"Win11"), 0}, {LW(L"Win7"), 0}, {LW(L"Win81"), 0},
             {LW(L"Server"), 0}, {LW(L"Lite"), 0}, {LW(L"WinXP"), 0}, {LW(L"Featured"), 0}},
            8,
            {{LW(L"Orig_Win10_22H2"), 1}, {LW(L"Orig_Win11_23H2"), 0}, {LW(L"Orig_Win11_LTSC"), 0},
             {LW(L"Orig_Win10_LTSC"), 0}, {LW(L"Orig_Win81"), 0}, {LW(L"Orig_Win7_SP1"), 0},
             {LW(L"Orig_Server2019"), 0}, {LW(L"Orig_WinXP_SP3"), 0}},
            {{LW(L"Tool_DriverPack"), 1}, {LW(L"Tool_Runtime"), 0}, {LW(L"Tool_Office"), 0}},
            {{LW(L"Lite_Win10"), 1}, {LW(L"Lite_Win11"), 0}, {LW(L"Lite_Win10_LTSC"), 0},
             {LW(L"Lite_Win81"), 0}, {LW(L"Lite_Win7"), 0}, {LW(L"Lite_Win7_X86"), 0},
             {LW(L"Lite_Server"), 0}, {LW(L"Lite_WinXP"), 0}},
            LW(L"推荐安装 Windows 10 64 位"),
            2,
        };
    }
    return Variant{
        {{LW(L"Lite"), 1}, {LW(L"Win7"), 0}, {LW(L"WinXP"), 0}, {LW(L"Win10"), 0},
         {LW(L"Win81"), 0}, {LW(L"Server"), 0}, {LW(L"Featured"), 0}, {LW(L"Win11"), 0}},
        8,
        {{LW(L"Orig_Win7_SP1"), 1}, {LW(L"Orig_WinXP_SP3"), 0}, {LW(L"Orig_Win10_LTSC"), 0},
         {LW(L"Orig_Win10_22H2"), 0}, {LW(L"Orig_Win81"), 0}, {LW(L"Orig_Server2019"), 0},
         {LW(L"Orig_Win11_LTSC"), 0}, {LW(L"Orig_Win11_23H2"), 0}},
        {{LW(L"Tool_DriverPack"), 1}, {LW(L"Tool_Runtime"), 0}, {LW(L"Tool_Office"), 0}},
        {{LW(L"Lite_Win7_X86"), 1}, {LW(L"Lite_WinXP"), 0}, {LW(L"Lite_Win7"), 0},
         {LW(L"Lite_Win10_LTSC"), 0}, {LW(L"Lite_Win81"), 0}, {LW(L"Lite_Win10"), 0},
         {LW(L"Lite_Server"), 0}, {LW(L"Lite_Win11"), 0}},
        LW(L"本机内存不足 3 GB，推荐安装精简版系统或 Windows 7 32 位"),
        0,
    };
}

void AppendEntries(CArray<COnlinefileinfo, COnlinefileinfo&>& list, const Row* rows, int count) {
    for (int i = 0; i < count; ++i) {
        COnlinefileinfo entry;
        entry.InitFromSection(rows[i].name, rows[i].badge);
        list.Add(entry);
    }
}

}  // namespace

CString CQuorvanApp::BuildBuiltinLists(const CString& currentOs, ULONGLONG memoryBytes,
                                       BOOL systemDiskNotMbr) {
    m_osCategories.RemoveAll();
    m_builtinEntries.RemoveAll();
    m_builtinEntries2.RemoveAll();
    m_builtinEntries3.RemoveAll();
    m_nPeIndex = 2;

    const Variant variant = ChooseVariant(currentOs, memoryBytes, systemDiskNotMbr);
    for (int i = 0; i < variant.categoryCount; ++i) {
        COsCatInfo category;
        category.InitByName(variant.categories[i].name, variant.categories[i].badge);
        m_osCategories.Add(category);
    }
    AppendEntries(m_builtinEntries, variant.group1, 8);
    AppendEntries(m_builtinEntries2, variant.group2, 3);
    AppendEntries(m_builtinEntries3, variant.group3, 8);
    m_nPeIndex = variant.peIndex;
    return CString(variant.recommendation);
}
