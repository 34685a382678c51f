#pragma once

#include <windows.h>

#include "framework/String.h"
#include "sevenzip/ArchiveInterfaces.h"

class InFileStream;
class ArchiveOpenCallBack;
class ArchiveExtractCallBack;

// One extraction attempt through the 7z plug-in: the loaded library, its
// format handler, and the stream and callbacks handed to it. Each interface
// member holds one reference.
class ArchivePluginClient
{
public:
    enum
    {
        LoadOk = 0,
        LoadNoLibrary = 1,
        LoadNoEntry = 2,
        LoadNoHandler = 3,
    };
    enum
    {
        ExtractOk = 0,
        // 1 to 3: ArchiveExtractCallBack's error codes.
        ExtractHandlerFailed = 4,   // the handler failed without a callback error
        ExtractItemsFailed = 5,     // every item was handled, but some had damaged or unusable data
    };

    ArchivePluginClient();
    ~ArchivePluginClient();

    ArchivePluginClient(const ArchivePluginClient&) = delete;
    ArchivePluginClient& operator=(const ArchivePluginClient&) = delete;

    int LoadPlugin(const CString& strPluginPath);
    // Opens the archive held in memory (the bytes must outlive the client).
    HRESULT OpenArchive(const void* pData, UINT64 nSize);
    int ExtractAllTo(const CString& strOutputFolder);
    void ReleasePlugin();

    HMODULE m_hModule;
    IInArchive* m_pArchive;
    InFileStream* m_pInStream;
    ArchiveOpenCallBack* m_pOpenCallBack;
    ArchiveExtractCallBack* m_pExtractCallBack;
};
