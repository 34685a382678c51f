#include "simmachine/VolumeItem.h"

#include <propkeydef.h>

namespace simmachine
{
const wchar_t kProtectionPropertyName[] = L"System.Volume.BitLockerProtection";
const PROPERTYKEY kProtectionKey = {{0x5100E000, 0x0001, 0x4000, {0x80, 0x00, 0x51, 0xD0, 0x00, 0x00, 0x00, 0x01}},
                                    100};

namespace
{
// Answers the protection property; the rest of the item is not simulated.
class VolumeItem : public IShellItem2
{
public:
    VolumeItem(const ModelFile& model, wchar_t letter) : m_model(model), m_letter(letter) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (out == NULL)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IShellItem) || IsEqualIID(riid, IID_IShellItem2))
        {
            *out = static_cast<IShellItem2*>(this);
            AddRef();
            return S_OK;
        }
        *out = NULL;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG refs = InterlockedDecrement(&m_refs);
        if (refs == 0)
            delete this;
        return (ULONG)refs;
    }

    HRESULT STDMETHODCALLTYPE GetProperty(REFPROPERTYKEY key, PROPVARIANT* value) override
    {
        if (value == NULL)
            return E_POINTER;
        PropVariantInit(value);
        if (!IsEqualPropertyKey(key, kProtectionKey))
            return S_OK;
        int protection = 0;
        HRESULT hr = Protection(protection);
        if (SUCCEEDED(hr))
        {
            value->vt = VT_I4;
            value->lVal = protection;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE GetInt32(REFPROPERTYKEY key, int* value) override
    {
        if (value == NULL)
            return E_POINTER;
        return IsEqualPropertyKey(key, kProtectionKey) ? Protection(*value) : E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetUInt32(REFPROPERTYKEY key, ULONG* value) override
    {
        int v = 0;
        HRESULT hr = GetInt32(key, &v);
        if (SUCCEEDED(hr))
            *value = (ULONG)v;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE BindToHandler(IBindCtx*, REFGUID, REFIID, void** out) override { return None(out); }
    HRESULT STDMETHODCALLTYPE GetParent(IShellItem** out) override { return None((void**)out); }
    HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN, LPWSTR* out) override { return None((void**)out); }
    HRESULT STDMETHODCALLTYPE GetAttributes(SFGAOF, SFGAOF*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Compare(IShellItem*, SICHINTF, int*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPropertyStore(GETPROPERTYSTOREFLAGS, REFIID, void** out) override
    {
        return None(out);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyStoreWithCreateObject(GETPROPERTYSTOREFLAGS, IUnknown*, REFIID,
                                                               void** out) override
    {
        return None(out);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyStoreForKeys(const PROPERTYKEY*, UINT, GETPROPERTYSTOREFLAGS, REFIID,
                                                      void** out) override
    {
        return None(out);
    }
    HRESULT STDMETHODCALLTYPE GetPropertyDescriptionList(REFPROPERTYKEY, REFIID, void** out) override
    {
        return None(out);
    }
    HRESULT STDMETHODCALLTYPE Update(IBindCtx*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetCLSID(REFPROPERTYKEY, CLSID*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetFileTime(REFPROPERTYKEY, FILETIME*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetString(REFPROPERTYKEY, LPWSTR* out) override { return None((void**)out); }
    HRESULT STDMETHODCALLTYPE GetUInt64(REFPROPERTYKEY, ULONGLONG*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetBool(REFPROPERTYKEY, WINBOOL*) override { return E_INVALIDARG; }

private:
    virtual ~VolumeItem() = default;

    static HRESULT None(void** out)
    {
        if (out != NULL)
            *out = NULL;
        return E_NOTIMPL;
    }

    // Read when asked: the stand-in encryption tool changes it while the program polls.
    HRESULT Protection(int& value) const
    {
        Machine machine;
        std::wstring error;
        if (!m_model.Read(machine, error))
            return E_FAIL;
        const Volume* v = machine.FindVolumeByLetter(m_letter);
        if (v == NULL)
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        double percent = 0;
        v->ProtectionAt(ModelClockMs(), value, percent);
        return S_OK;
    }

    ModelFile m_model;
    wchar_t m_letter;
    LONG m_refs = 1;
};
}

HRESULT CreateVolumeItem(const ModelFile& model, wchar_t letter, REFIID riid, void** item)
{
    if (item == NULL)
        return E_POINTER;
    VolumeItem* volume = new VolumeItem(model, letter);
    HRESULT hr = volume->QueryInterface(riid, item);
    volume->Release();
    return hr;
}
}
