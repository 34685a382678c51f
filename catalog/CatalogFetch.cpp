#include "catalog/CatalogFetch.h"

#include "core/HexRc4.h"
#include "core/Literal.h"
#include "core/NetHelpers.h"
#include "core/QuorvanApp.h"
#include "core/TextHelpers.h"
#include "framework/TextConvert.h"

namespace {

// A first line longer than this is judged by its beginning.
const DWORD kMaxLineBytes = 4096;

void SplitUrls(const CString& text, CStringArray& out) {
    CStringArray fields;
    SplitByChar(text, L'|', fields);
    for (int i = 0; i < fields.GetSize(); ++i) {
        CString url = fields[i];
        url.Trim();
        if (!url.IsEmpty())
            out.Add(url);
    }
}

// Buffered line reader over a file handle; lines come without their ending.
class LineReader {
public:
    explicit LineReader(HANDLE file) : m_file(file) {}

    // FALSE at the end of the file.
    BOOL Next(CStringA& line) {
        line.Empty();
        BOOL any = FALSE;
        for (;;) {
            if (m_pos == m_count) {
                DWORD got = 0;
                if (!ReadFile(m_file, m_buffer, sizeof(m_buffer), &got, nullptr) || got == 0)
                    return any;
                m_pos = 0;
                m_count = got;
            }
            const char c = m_buffer[m_pos++];
            any = TRUE;
            if (c == '\n')
                return TRUE;
            if (c != '\r' && static_cast<DWORD>(line.GetLength()) < kMaxLineBytes)
                line += c;
        }
    }

private:
    HANDLE m_file;
    char m_buffer[4096];
    DWORD m_pos = 0;
    DWORD m_count = 0;
};

// The document's first line that is not blank, or a no-line text for an
// empty or unreadable file.
CStringA FirstSignificantLine(const CString& path) {
    CStringA current = LA("<none>");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return current;
    LineReader reader(file);
    CStringA line;
    if (reader.Next(line)) {
        current = line;
        while (current == LA("") && reader.Next(line))
            current = line;
    }
    CloseHandle(file);
    return current;
}

// Each mirror starts from an empty file, so a mirror that answers without a
// body is never judged by what an earlier mirror sent.
void EmptyFile(const CString& path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

}  // namespace

void FinishMirrorList(CStringArray& urls) {
    CStringArray split;
    for (int i = 0; i < urls.GetSize(); ++i)
        SplitUrls(urls[i], split);

    wchar_t value[4096];
    const DWORD n = GetEnvironmentVariableW(LW(L"QUORVAN_MIRRORS"), value, 4096);
    if (n > 0 && n < 4096) {
        CStringArray chosen;
        SplitUrls(CString(value), chosen);
        if (chosen.GetSize() > 0)
            split = chosen;
    }
    urls = split;
}

BOOL CQuorvanApp::DownloadCatalog() {
    m_bCatalogLoaded = 0;
    wchar_t temp[MAX_PATH + 1] = {};
    if (m_strWorkDir.IsEmpty() || !GetTempFileNameW(m_strWorkDir, m_strNameStem, 0, temp)) {
        m_log.Log(1, LW(L"Catalogue: no temporary file in %s (error %lu)"), m_strWorkDir.GetString(),
                  GetLastError());
        return 0;
    }
    const CStringA plainMarker = ToAnsi(m_strCatalogMarker);
    const CStringA encipheredMarker = ToAnsi(EncryptStringHex(m_strCatalogMarker, m_strIniKey));

    for (int i = 0; i < m_mirrorUrls.GetSize(); ++i) {
        const CString& url = m_mirrorUrls[i];
        EmptyFile(temp);
        const int rc = HttpGetToFile(url, temp);
        if (rc != 0) {
            m_log.Log(1, LW(L"Catalogue: mirror %s failed (%d)"), url.GetString(), rc);
            continue;
        }
        const CStringA line = FirstSignificantLine(temp);
        BOOL enciphered;
        if (!plainMarker.IsEmpty() && line.Find(plainMarker) >= 0) {
            enciphered = FALSE;
        } else if (!encipheredMarker.IsEmpty() && line.Find(encipheredMarker) >= 0) {
            enciphered = TRUE;
        } else {
            m_log.Log(1, LW(L"Catalogue: mirror %s sent no catalogue"), url.GetString());
            continue;
        }
        // The parse refreshes the local PE entries and the first fixed entry,
        // and judges file names against the storage paths: all of them are
        // written by the system-information thread, so it must be done first.
        WaitForSingleObject(m_hSystemInfoReady, INFINITE);
        m_bCatalogLoaded = ParseCatalogIni(temp, enciphered);
        m_log.Log(1, LW(L"Catalogue: read from %s (%s)"), url.GetString(),
                  enciphered ? LW(L"enciphered") : LW(L"plain"));
        break;
    }
    DeleteFileW(temp);
    return m_bCatalogLoaded;
}
