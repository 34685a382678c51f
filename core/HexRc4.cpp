#include "core/HexRc4.h"

#include <wincrypt.h>

#include <string.h>

#include <vector>

#include "core/Literal.h"
#include "core/LogLastError.h"
#include "framework/TextConvert.h"

namespace
{
// Spelled out rather than left to the provider, so that the enciphered bytes
// cannot change with the machine's default provider.
const DWORD kRc4KeyBits = 128;

// Acquiring a provider is slow (tens of milliseconds under Wine) and the
// catalogue encodes hundreds of texts, so one context serves the process.
HCRYPTPROV g_provider = 0;
INIT_ONCE g_providerOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK AcquireProvider(PINIT_ONCE, PVOID, PVOID*)
{
    return CryptAcquireContextW(&g_provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
}

HCRYPTPROV SharedProvider()
{
    return InitOnceExecuteOnce(&g_providerOnce, AcquireProvider, nullptr, nullptr) ? g_provider : 0;
}

struct CryptHash
{
    HCRYPTHASH handle = 0;
    ~CryptHash()
    {
        if (handle)
            CryptDestroyHash(handle);
    }
};

struct CryptKey
{
    HCRYPTKEY handle = 0;
    ~CryptKey()
    {
        if (handle)
            CryptDestroyKey(handle);
    }
};

BOOL Fail(const wchar_t* call)
{
    LogLastError(LW(L"RC4"), call, GetLastError());
    return FALSE;
}

BOOL Rc4Buffer(bool encipher, BYTE* out, DWORD* length, const BYTE* in, DWORD inLength, const BYTE* password,
               DWORD passwordLength)
{
    if (!out || !length || *length < inLength || (inLength && !in) || (passwordLength && !password))
    {
        LogLastError(LW(L"RC4"), LW(L"buffer"), ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (inLength)
        memmove(out, in, inLength);

    const HCRYPTPROV provider = SharedProvider();
    if (!provider)
        return Fail(LW(L"CryptAcquireContext"));
    CryptHash hash;
    if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash.handle))
        return Fail(LW(L"CryptCreateHash"));
    if (!CryptHashData(hash.handle, password, passwordLength, 0))
        return Fail(LW(L"CryptHashData"));
    CryptKey key;
    if (!CryptDeriveKey(provider, CALG_RC4, hash.handle, (kRc4KeyBits << 16) | CRYPT_EXPORTABLE,
                        &key.handle))
        return Fail(LW(L"CryptDeriveKey"));

    DWORD done = inLength;
    const BOOL ok = encipher ? CryptEncrypt(key.handle, 0, TRUE, 0, out, &done, *length)
                             : CryptDecrypt(key.handle, 0, TRUE, 0, out, &done);
    if (!ok)
        return Fail(encipher ? LW(L"CryptEncrypt") : LW(L"CryptDecrypt"));
    *length = done;
    return TRUE;
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}
} // namespace

BOOL Rc4EncryptBuffer(BYTE* out, DWORD* length, const BYTE* in, DWORD inLength, const BYTE* password,
                      DWORD passwordLength)
{
    return Rc4Buffer(true, out, length, in, inLength, password, passwordLength);
}

BOOL Rc4DecryptBuffer(BYTE* out, DWORD* length, const BYTE* in, DWORD inLength, const BYTE* password,
                      DWORD passwordLength)
{
    return Rc4Buffer(false, out, length, in, inLength, password, passwordLength);
}

CString EncryptStringHex(const CString& text, const CString& password)
{
    const CStringA plain = ToAnsi(text);
    const CStringA key = ToAnsi(password);
    std::vector<BYTE> enciphered(static_cast<size_t>(plain.GetLength()) + 4096);
    DWORD length = static_cast<DWORD>(enciphered.size());
    if (!Rc4EncryptBuffer(enciphered.data(), &length, reinterpret_cast<const BYTE*>(plain.GetString()),
                          static_cast<DWORD>(plain.GetLength()), reinterpret_cast<const BYTE*>(key.GetString()),
                          static_cast<DWORD>(key.GetLength())))
        return CString();

    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::vector<wchar_t> hex(static_cast<size_t>(length) * 2 + 1);
    for (DWORD i = 0; i < length; ++i)
    {
        hex[2 * i] = kDigits[enciphered[i] >> 4];
        hex[2 * i + 1] = kDigits[enciphered[i] & 0x0F];
    }
    return CString(hex.data(), static_cast<int>(length) * 2);
}

CString DecryptStringHex(const CString& hex, const CString& password)
{
    const CStringA digits = ToAnsi(hex);
    const size_t half = static_cast<size_t>(digits.GetLength()) / 2;
    std::vector<unsigned char> bytes(half + 1);
    // Decipher only the bytes actually decoded: with skipped characters there
    // are fewer than half the length, and the rest would decipher to garbage.
    const DWORD count = static_cast<DWORD>(HexToBytes(digits.GetString(), bytes.data()) - 1);

    const CStringA key = ToAnsi(password);
    std::vector<BYTE> plain(half + 4096);
    DWORD length = static_cast<DWORD>(plain.size());
    if (!Rc4DecryptBuffer(plain.data(), &length, bytes.data(), count, reinterpret_cast<const BYTE*>(key.GetString()),
                          static_cast<DWORD>(key.GetLength())))
        return CString();

    const char* text = reinterpret_cast<const char*>(plain.data());
    const void* zero = memchr(text, 0, length);
    const int textLength = zero ? static_cast<int>(static_cast<const char*>(zero) - text) : static_cast<int>(length);
    return FromAnsi(text, textLength);
}

int HexToBytes(const char* text, unsigned char* out)
{
    int written = 0;
    int high = -1;
    for (; *text; ++text)
    {
        const int value = HexDigitValue(*text);
        if (value < 0)
            continue;
        if (high < 0)
        {
            high = value;
        }
        else
        {
            out[written++] = static_cast<unsigned char>((high << 4) | value);
            high = -1;
        }
    }
    out[written] = 0;
    return written + 1;
}
