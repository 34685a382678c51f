#include "core/SysInfoWmi.h"

#include "core/Literal.h"
#include "core/QuorvanApp.h"

#include <oleauto.h>

namespace
{
const LONG kLastArrayIndex = 519;

template <class T>
void ReleaseAndClear(T*& pointer)
{
    if (pointer != NULL)
        pointer->Release();
    pointer = NULL;
}

class BstrHolder
{
public:
    explicit BstrHolder(const wchar_t* text) : m_text(::SysAllocString(text)) {}
    ~BstrHolder() { ::SysFreeString(m_text); }
    BstrHolder(const BstrHolder&) = delete;
    BstrHolder& operator=(const BstrHolder&) = delete;
    operator BSTR() const { return m_text; }

private:
    BSTR m_text;
};

bool ArrayBounds(SAFEARRAY* array, LONG& lower, LONG& upper)
{
    return array != NULL && ::SafeArrayGetDim(array) == 1 && SUCCEEDED(::SafeArrayGetLBound(array, 1, &lower)) &&
           SUCCEEDED(::SafeArrayGetUBound(array, 1, &upper));
}
} // namespace

int VariantToStrings(const VARIANT& value, CString& out)
{
    switch (value.vt)
    {
    case VT_I4:
        out.Format(LW(L"%d"), value.lVal);
        return 0;
    case VT_UI1:
        out.Format(LW(L"%u"), static_cast<unsigned>(value.bVal));
        return 0;
    case VT_UI4:
        out.Format(LW(L"%u"), value.ulVal);
        return 0;
    case VT_BSTR:
        out = value.bstrVal != NULL ? value.bstrVal : L"";
        return 0;
    case VT_BOOL:
        out = value.boolVal != VARIANT_FALSE ? LW(L"是") : LW(L"否");
        return 0;
    case VT_ARRAY | VT_I4:
    {
        LONG lower = 0, upper = -1;
        if (!ArrayBounds(value.parray, lower, upper))
            return value.vt;
        CString text;
        for (LONG i = lower; i <= upper && i <= kLastArrayIndex; ++i)
        {
            LONG element = 0;
            if (SUCCEEDED(::SafeArrayGetElement(value.parray, &i, &element)))
                text.AppendFormat(LW(L"%d "), element);
        }
        out = text;
        return 0;
    }
    case VT_ARRAY | VT_BSTR:
    {
        LONG lower = 0, upper = -1;
        if (!ArrayBounds(value.parray, lower, upper))
            return value.vt;
        if (upper < lower)
        {
            out.Empty();
            return 0;
        }
        BSTR first = NULL;
        if (FAILED(::SafeArrayGetElement(value.parray, &lower, &first)))
            return value.vt;
        out = first != NULL ? first : L"";
        ::SysFreeString(first);
        return 0;
    }
    default:
        return value.vt;
    }
}

CSysInfoWmi::CSysInfoWmi()
    : m_pEnumerator(NULL), m_pClassObject(NULL), m_pServices(NULL), m_pLocator(NULL), m_bComStarted(false)
{
    Connect();
}

CSysInfoWmi::~CSysInfoWmi()
{
    Disconnect();
}

BOOL CSysInfoWmi::Connect()
{
    // A second connection first ends the first, COM session included.
    if (m_pLocator != NULL || m_pServices != NULL || m_bComStarted)
        Disconnect();

    const HRESULT init = ::CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (FAILED(init) && init != RPC_E_CHANGED_MODE)
    {
        theApp.m_log.Log(1, LW(L"CoInitializeEx failed: 0x%08lX"), static_cast<unsigned long>(init));
        return FALSE;
    }
    // Only a successful call (S_OK or S_FALSE) is balanced by CoUninitialize.
    m_bComStarted = SUCCEEDED(init);

    // Fails with RPC_E_TOO_LATE when the process has already chosen; that
    // choice then stands.
    ::CoInitializeSecurity(NULL, -1, NULL, NULL, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE,
                           NULL);

    HRESULT hr = ::CoCreateInstance(CLSID_WbemLocator, NULL, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                    reinterpret_cast<void**>(&m_pLocator));
    if (FAILED(hr))
    {
        theApp.m_log.Log(1, LW(L"CoCreateInstance(WbemLocator) failed: 0x%08lX"), static_cast<unsigned long>(hr));
        m_pLocator = NULL;
        return FALSE;
    }
    BstrHolder space(LW(L"ROOT\\CIMV2"));
    hr = m_pLocator->ConnectServer(space, NULL, NULL, NULL, 0, NULL, NULL, &m_pServices);
    if (FAILED(hr))
    {
        theApp.m_log.Log(1, LW(L"IWbemLocator::ConnectServer(ROOT\\CIMV2) failed: 0x%08lX"),
                         static_cast<unsigned long>(hr));
        m_pServices = NULL;
        return FALSE;
    }
    ::CoSetProxyBlanket(m_pServices, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, NULL, RPC_C_AUTHN_LEVEL_CALL,
                        RPC_C_IMP_LEVEL_IMPERSONATE, NULL, EOAC_NONE);
    return TRUE;
}

void CSysInfoWmi::Disconnect()
{
    ReleaseAndClear(m_pClassObject);
    ReleaseAndClear(m_pEnumerator);
    ReleaseAndClear(m_pServices);
    ReleaseAndClear(m_pLocator);
    if (m_bComStarted)
        ::CoUninitialize();
    m_bComStarted = false;
}

BOOL CSysInfoWmi::QueryProperty(const wchar_t* query, const wchar_t* property, CString& out)
{
    if (m_pServices == NULL || property == NULL)
        return FALSE;
    CString text = LW(L"SELECT * FROM ");
    if (query != NULL)
        text += query;

    BOOL read = FALSE;
    BstrHolder language(LW(L"WQL"));
    BstrHolder statement(text);
    HRESULT hr = m_pServices->ExecQuery(language, statement, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                        NULL, &m_pEnumerator);
    if (SUCCEEDED(hr) && m_pEnumerator != NULL)
    {
        ULONG returned = 0;
        hr = m_pEnumerator->Next(WBEM_INFINITE, 1, &m_pClassObject, &returned);
        if (SUCCEEDED(hr) && returned == 1 && m_pClassObject != NULL)
        {
            VARIANT value;
            ::VariantInit(&value);
            if (SUCCEEDED(m_pClassObject->Get(property, 0, &value, NULL, NULL)))
            {
                VariantToStrings(value, out);
                read = TRUE;
            }
            ::VariantClear(&value);
        }
    }
    ReleaseAndClear(m_pClassObject);
    ReleaseAndClear(m_pEnumerator);
    return read;
}

void CSysInfoWmi::QuerySystemSummary(CString& out)
{
    CString name;
    CString version;
    QueryProperty(LW(L"Win32_OperatingSystem"), LW(L"Caption"), name);
    QueryProperty(LW(L"Win32_OperatingSystem"), LW(L"Version"), version);
    // Some systems end the caption with a space.
    name.Trim();
    version.Trim();
    out = name + LW(L" ") + version + (theApp.m_bWow64 ? LW(L" 64位") : LW(L" 32位"));
}

void CSysInfoWmi::QueryWmiText(CString& out)
{
    QueryProperty(LW(L"Win32_ComputerSystem"), LW(L"Model"), out);
}

void CSysInfoWmi::MapWmiValueToName(CString& out)
{
    CString value;
    QueryProperty(LW(L"Win32_SystemEnclosure"), LW(L"ChassisTypes"), value);
    value.Trim();

    // Virtual machines report "other" or "unknown" chassis; their model names them.
    CString model;
    if (value == LW(L"1"))
    {
        out = LW(L"其他机型");
        QueryWmiText(model);
        if (model.Find(LW(L"Virtual")) >= 0)
            out = LW(L"虚拟机");
        return;
    }
    if (value == LW(L"2"))
    {
        out = LW(L"未知机型");
        QueryWmiText(model);
        if (model.Find(LW(L"VMware")) >= 0)
            out = LW(L"虚拟机");
        return;
    }

    struct ChassisName
    {
        const wchar_t* value;
        const wchar_t* name;
    };
    const ChassisName names[] = {
        {LW(L"3"), LW(L"台式机")},          {LW(L"4"), LW(L"薄型台式机")},
        {LW(L"5"), LW(L"比萨盒式主机")},    {LW(L"6"), LW(L"迷你塔式机")},
        {LW(L"7"), LW(L"塔式机")},          {LW(L"8"), LW(L"便携式电脑")},
        {LW(L"9"), LW(L"笔记本电脑")},      {LW(L"10"), LW(L"笔记本电脑")},
        {LW(L"11"), LW(L"手持设备")},       {LW(L"12"), LW(L"扩展坞")},
        {LW(L"13"), LW(L"一体机")},         {LW(L"14"), LW(L"超轻薄笔记本")},
        {LW(L"15"), LW(L"节省空间型主机")}, {LW(L"16"), LW(L"午餐盒式主机")},
        {LW(L"17"), LW(L"主系统机箱")},     {LW(L"18"), LW(L"扩展机箱")},
        {LW(L"19"), LW(L"子机箱")},         {LW(L"20"), LW(L"总线扩展机箱")},
        {LW(L"21"), LW(L"外设机箱")},       {LW(L"22"), LW(L"存储机箱")},
    };
    for (const ChassisName& entry : names)
    {
        if (value == entry.value)
        {
            out = entry.name;
            return;
        }
    }
    out = LW(L"未识别机型");
}
