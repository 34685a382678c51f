#include "core/ResourceLoaders.h"

#include <stdlib.h>
#include <string.h>

#include "core/Literal.h"
#include "core/Md5Digest.h"
#include "core/ResourceFile.h"
#include "core/ResourceZip.h"
#include "core/SkinPack.h"
#include "framework/WinApp.h"

namespace
{
void PasswordKey(const CString& password, uint32_t key[4])
{
    CMd5Digest digest;
    digest.m_nInputKind = CMd5Digest::InputText;
    digest.m_strText = password;
    digest.ComputeDigest();
    memcpy(key, digest.m_abDigest, 16);
}
} // namespace

BOOL LoadBinaryResourceInto(CResourceFile& target, HMODULE module, UINT_PTR id, const CString& password)
{
    const wchar_t* type = LW(L"BINARY");
    if (password.IsEmpty())
        return target.LoadFromResource(module, id, type);

    uint32_t key[4];
    PasswordKey(password, key);
    CResourceDecrypt plain;
    if (!plain.LoadAndDecrypt(module, id, type, key))
    {
        target.Release();
        return FALSE;
    }
    const int size = plain.GetSize();
    target.Attach(plain.Detach(), size, FALSE);
    return target.IsOpen();
}

BOOL LoadPluginResourceInto(CResourceFile& target, const CString& password)
{
    return LoadBinaryResourceInto(target, AfxGetResourceHandle(), kPluginResourceId, password);
}

BOOL LoadToolArchiveResourceInto(CResourceFile& target, const CString& password)
{
    return LoadBinaryResourceInto(target, AfxGetResourceHandle(), kToolArchiveResourceId, password);
}

void LoadSkinPackInto(CResourceZip& target, CStringA& decodedSkin, const CString& password)
{
    UseSkinPack(&target);
    BYTE* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(decodedSkin.GetString()));
    const int size = decodedSkin.GetLength();
    if (password.IsEmpty())
    {
        target.Attach(bytes, size, TRUE);
        return;
    }

    uint32_t key[4];
    PasswordKey(password, key);
    CResourceDecrypt plain;
    plain.Attach(bytes, size, TRUE);
    if (!plain.Decrypt(plain.GetBuffer(), plain.GetSize(), key))
        return;
    BYTE* deciphered = plain.Detach();
    target.Attach(deciphered, size, TRUE);
    // Kept for the process's life only when it opened as a zip archive.
    if (!target.IsOpen())
        free(deciphered);
}
