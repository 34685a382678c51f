#include <new>

#include "sevenzip/ArchiveInterfaces.h"
#include "sevenzip/Handler7z.h"

// The plug-in's one entry point: the 7z format handler by class id.
extern "C" HRESULT WINAPI CreateObject(const GUID* clsid, const GUID* iid, void** outObject)
{
    if (!outObject)
        return E_POINTER;
    *outObject = nullptr;
    if (!clsid || !iid)
        return E_INVALIDARG;
    if (!IsEqualGUID(*clsid, CLSID_CFormat7z))
        return CLASS_E_CLASSNOTAVAILABLE;
    if (!IsEqualGUID(*iid, IID_IInArchive) && !IsEqualGUID(*iid, IID_IUnknown))
        return E_NOINTERFACE;
    CHandler7z* handler = new (std::nothrow) CHandler7z();
    if (!handler)
        return E_OUTOFMEMORY;
    *outObject = static_cast<IInArchive*>(handler);
    return S_OK;
}
