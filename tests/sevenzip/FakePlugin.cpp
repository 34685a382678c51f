// A plug-in whose CreateObject always fails, for the client's load checks.
#include <windows.h>

extern "C" HRESULT WINAPI CreateObject(const GUID*, const GUID*, void** outObject)
{
    if (outObject)
        *outObject = nullptr;
    return E_FAIL;
}
