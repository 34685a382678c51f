// check_probe URL: the reference of scripts/bench-check.sh. It does what the
// environment check asks of the platform, with no window: one WMI connection
// and the check's queries (system, chassis, mainboard, processor), then one
// HTTP GET of the catalogue into a temporary file; prints the milliseconds.
#include <windows.h>
#include <wbemidl.h>
#include <wininet.h>

#include <stdio.h>

namespace {

bool QueryOne(IWbemServices* services, const wchar_t* className, const wchar_t* property) {
    wchar_t text[128];
    swprintf(text, 128, L"SELECT * FROM %ls", className);
    BSTR language = SysAllocString(L"WQL");
    BSTR statement = SysAllocString(text);
    IEnumWbemClassObject* enumerator = nullptr;
    bool read = false;
    if (SUCCEEDED(services->ExecQuery(language, statement, WBEM_FLAG_FORWARD_ONLY | WBEM_FLAG_RETURN_IMMEDIATELY,
                                      nullptr, &enumerator)) &&
        enumerator) {
        IWbemClassObject* object = nullptr;
        ULONG returned = 0;
        if (SUCCEEDED(enumerator->Next(WBEM_INFINITE, 1, &object, &returned)) && returned == 1 && object) {
            VARIANT value;
            VariantInit(&value);
            read = SUCCEEDED(object->Get(property, 0, &value, nullptr, nullptr));
            VariantClear(&value);
            object->Release();
        }
        enumerator->Release();
    }
    SysFreeString(statement);
    SysFreeString(language);
    return read;
}

bool WmiQueries() {
    const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    CoInitializeSecurity(nullptr, -1, nullptr, nullptr, RPC_C_AUTHN_LEVEL_PKT, RPC_C_IMP_LEVEL_IMPERSONATE, nullptr,
                         EOAC_NONE, nullptr);
    IWbemLocator* locator = nullptr;
    IWbemServices* services = nullptr;
    bool ok = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_WbemLocator, nullptr, CLSCTX_INPROC_SERVER, IID_IWbemLocator,
                                   reinterpret_cast<void**>(&locator)))) {
        BSTR space = SysAllocString(L"ROOT\\CIMV2");
        if (SUCCEEDED(locator->ConnectServer(space, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &services))) {
            CoSetProxyBlanket(services, RPC_C_AUTHN_WINNT, RPC_C_AUTHZ_NONE, nullptr, RPC_C_AUTHN_LEVEL_CALL,
                              RPC_C_IMP_LEVEL_IMPERSONATE, nullptr, EOAC_NONE);
            const wchar_t* queries[][2] = {
                {L"Win32_OperatingSystem", L"Caption"}, {L"Win32_OperatingSystem", L"Version"},
                {L"Win32_SystemEnclosure", L"ChassisTypes"}, {L"Win32_BaseBoard", L"Product"},
                {L"Win32_Processor", L"Name"},
            };
            ok = true;
            for (const auto& q : queries)
                ok = QueryOne(services, q[0], q[1]) && ok;
            services->Release();
        }
        SysFreeString(space);
        locator->Release();
    }
    if (SUCCEEDED(init))
        CoUninitialize();
    return ok;
}

bool GetToFile(const wchar_t* url) {
    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"qvp", 0, path);
    bool ok = false;
    HINTERNET session = InternetOpenW(L"check_probe", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = session ? InternetOpenUrlW(session, url, nullptr, 0,
                                                   INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0)
                                : nullptr;
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (request && file != INVALID_HANDLE_VALUE) {
        char buffer[16384];
        DWORD got = 0, written = 0;
        ok = true;
        while (InternetReadFile(request, buffer, sizeof(buffer), &got) && got > 0)
            ok = WriteFile(file, buffer, got, &written, nullptr) && ok;
    }
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    DeleteFileW(path);
    if (request)
        InternetCloseHandle(request);
    if (session)
        InternetCloseHandle(session);
    return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        fwprintf(stderr, L"usage: check_probe URL\n");
        return 2;
    }
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    const bool wmi = WmiQueries();
    const bool got = GetToFile(argv[1]);
    QueryPerformanceCounter(&end);
    if (!wmi || !got) {
        fwprintf(stderr, L"check_probe: %ls failed\n", !wmi ? L"a WMI query" : L"the catalogue GET");
        return 1;
    }
    printf("%.1f\n", (end.QuadPart - start.QuadPart) * 1000.0 / frequency.QuadPart);
    return 0;
}
