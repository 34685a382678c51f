// Wine answers WMI with its own machine: these tests check the shape of the
// answers, and exact texts only where the program decides them.
#include "core/QuorvanApp.h"
#include "core/SysInfoWmi.h"

#include <gtest/gtest.h>

#include <oleauto.h>

#include <vector>

namespace
{
// A one-dimensional SAFEARRAY of LONG or BSTR values inside a VARIANT.
class ArrayVariant
{
public:
    explicit ArrayVariant(const std::vector<LONG>& values, LONG lowerBound = 0)
    {
        VariantInit(&m_value);
        m_value.vt = VT_ARRAY | VT_I4;
        m_value.parray = SafeArrayCreateVector(VT_I4, lowerBound, static_cast<ULONG>(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
        {
            LONG index = lowerBound + static_cast<LONG>(i);
            LONG v = values[i];
            SafeArrayPutElement(m_value.parray, &index, &v);
        }
    }
    explicit ArrayVariant(const std::vector<const wchar_t*>& texts)
    {
        VariantInit(&m_value);
        m_value.vt = VT_ARRAY | VT_BSTR;
        m_value.parray = SafeArrayCreateVector(VT_BSTR, 0, static_cast<ULONG>(texts.size()));
        for (LONG i = 0; i < static_cast<LONG>(texts.size()); ++i)
        {
            BSTR text = SysAllocString(texts[static_cast<size_t>(i)]);
            SafeArrayPutElement(m_value.parray, &i, text);
            SysFreeString(text);
        }
    }
    ~ArrayVariant() { VariantClear(&m_value); }
    ArrayVariant(const ArrayVariant&) = delete;
    ArrayVariant& operator=(const ArrayVariant&) = delete;
    const VARIANT& Get() const { return m_value; }

private:
    VARIANT m_value;
};

CString Converted(const VARIANT& value, int* type = nullptr)
{
    CString out = L"untouched";
    const int result = VariantToStrings(value, out);
    if (type != nullptr)
        *type = result;
    return out;
}

struct Wow64Flag
{
    BOOL saved = theApp.m_bWow64;
    explicit Wow64Flag(BOOL on) { theApp.m_bWow64 = on; }
    ~Wow64Flag() { theApp.m_bWow64 = saved; }
};
} // namespace

// ---- values ----

TEST(VariantToStrings, ConvertsScalars)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = -5;
    EXPECT_TRUE(Converted(v) == L"-5");
    v.vt = VT_UI1;
    v.bVal = 200;
    EXPECT_TRUE(Converted(v) == L"200");
    v.vt = VT_UI4;
    v.ulVal = 4000000000u;
    EXPECT_TRUE(Converted(v) == L"4000000000");
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    EXPECT_TRUE(Converted(v) == L"是");
    v.boolVal = VARIANT_FALSE;
    EXPECT_TRUE(Converted(v) == L"否");

    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"Base Board");
    EXPECT_TRUE(Converted(text) == L"Base Board");
    VariantClear(&text);
}

TEST(VariantToStrings, ConvertsArrays)
{
    ArrayVariant numbers({3, -1, 10, 7});
    EXPECT_TRUE(Converted(numbers.Get()) == L"3 -1 10 7 ");

    ArrayVariant fromOne({8, 9}, 1);
    EXPECT_TRUE(Converted(fromOne.Get()) == L"8 9 ");

    ArrayVariant texts(std::vector<const wchar_t*>{L"first", L"second"});
    EXPECT_TRUE(Converted(texts.Get()) == L"first");
}

TEST(VariantToStrings, LongArrayStopsAtIndex519)
{
    ArrayVariant ones(std::vector<LONG>(600, 1));
    const CString text = Converted(ones.Get());
    EXPECT_EQ(520 * 2, text.GetLength());
}

TEST(VariantToStrings, OtherTypesAreLeftAloneAndReported)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = 1.5;
    int type = 0;
    EXPECT_TRUE(Converted(v, &type) == L"untouched");
    EXPECT_EQ(VT_R8, type);
    v.vt = VT_NULL;
    EXPECT_TRUE(Converted(v, &type) == L"untouched");
    EXPECT_EQ(VT_NULL, type);
}

// ---- queries ----

class WmiSession : public ::testing::Test
{
protected:
    CSysInfoWmi m_wmi;
};

TEST_F(WmiSession, ConnectsAndReadsTheMachinesParts)
{
    ASSERT_TRUE(m_wmi.m_pServices != nullptr);
    const struct
    {
        const wchar_t* query;
        const wchar_t* property;
    } parts[] = {{L"Win32_BaseBoard", L"Product"},
                 {L"Win32_Processor", L"Name"},
                 {L"Win32_DiskDrive", L"Model"},
                 {L"Win32_OperatingSystem", L"Caption"},
                 {L"Win32_OperatingSystem WHERE Primary = TRUE", L"Version"}};
    for (const auto& part : parts)
    {
        CString out;
        EXPECT_TRUE(m_wmi.QueryProperty(part.query, part.property, out)) << CStringA(part.query).GetString();
        EXPECT_FALSE(out.Trim().IsEmpty()) << CStringA(part.query).GetString();
    }
    // Nothing is kept between queries.
    EXPECT_TRUE(m_wmi.m_pEnumerator == nullptr && m_wmi.m_pClassObject == nullptr);
}

TEST_F(WmiSession, UnknownClassOrPropertyReadsNothing)
{
    CString out = L"kept";
    EXPECT_FALSE(m_wmi.QueryProperty(L"Win32_NoSuchClass", L"Name", out));
    EXPECT_FALSE(m_wmi.QueryProperty(L"Win32_Processor", L"NoSuchProperty", out));
    EXPECT_FALSE(m_wmi.QueryProperty(L"Win32_Processor WHERE Name = 'no such processor'", L"Name", out));
    EXPECT_TRUE(out == L"kept");
    EXPECT_TRUE(m_wmi.m_pEnumerator == nullptr && m_wmi.m_pClassObject == nullptr);
}

TEST_F(WmiSession, SummaryIsNameVersionAndWordSize)
{
    CString name;
    CString version;
    ASSERT_TRUE(m_wmi.QueryProperty(L"Win32_OperatingSystem", L"Caption", name));
    ASSERT_TRUE(m_wmi.QueryProperty(L"Win32_OperatingSystem", L"Version", version));
    const CString expected = name.Trim() + L" " + version.Trim();

    CString summary;
    {
        Wow64Flag flag(FALSE);
        m_wmi.QuerySystemSummary(summary);
        EXPECT_TRUE(summary == expected + L" 32位") << CStringA(summary).GetString();
    }
    {
        Wow64Flag flag(TRUE);
        m_wmi.QuerySystemSummary(summary);
        EXPECT_TRUE(summary == expected + L" 64位");
    }
}

TEST_F(WmiSession, MachineKindIsOneOfTheNames)
{
    CString kind;
    m_wmi.MapWmiValueToName(kind);
    const wchar_t* names[] = {L"其他机型", L"未知机型", L"虚拟机", L"台式机", L"薄型台式机", L"比萨盒式主机",
                              L"迷你塔式机", L"塔式机", L"便携式电脑", L"笔记本电脑", L"手持设备", L"扩展坞",
                              L"一体机", L"超轻薄笔记本", L"节省空间型主机", L"午餐盒式主机", L"主系统机箱",
                              L"扩展机箱", L"子机箱", L"总线扩展机箱", L"外设机箱", L"存储机箱", L"未识别机型"};
    bool known = false;
    for (const wchar_t* name : names)
        known = known || kind == name;
    EXPECT_TRUE(known) << CStringA(kind).GetString();

    CString model;
    m_wmi.QueryWmiText(model);
    EXPECT_FALSE(model.IsEmpty());
}

TEST_F(WmiSession, DisconnectedSessionAnswersNothing)
{
    m_wmi.Disconnect();
    CString out = L"kept";
    EXPECT_FALSE(m_wmi.QueryProperty(L"Win32_Processor", L"Name", out));
    EXPECT_TRUE(out == L"kept");
}

// A thread already in a single-threaded apartment keeps it: the session
// accepts the changed mode and does not end COM it did not start.
TEST(WmiSessionThread, LeavesTheCallersApartmentAlone)
{
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    {
        CSysInfoWmi wmi;
        CString out;
        EXPECT_TRUE(wmi.QueryProperty(L"Win32_Processor", L"Name", out));
    }
    // Still initialised, still single-threaded.
    EXPECT_EQ(S_FALSE, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    CoUninitialize();
    CoUninitialize();
}
