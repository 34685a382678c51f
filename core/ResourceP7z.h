#pragma once

#include "core/ResourceFile.h"
#include "framework/String.h"

// A 7z archive held in memory, unpacked whole through the extraction plug-in
// stored at m_strPluginPath.
class CResourceP7z : public CResourceFile
{
public:
    static const int kAttempts = 5;

    explicit CResourceP7z(const CString& strPluginPath);

    // Unpacks the archive into strOutputFolder, trying up to kAttempts times;
    // an attempt fails when the plug-in, the archive or any item fails,
    // damaged data included. Returns the attempt that succeeded (1 first),
    // 0 when none did (the failure is logged) or no archive is held.
    int ExtractAll(const CString& strOutputFolder);

    CString m_strPluginPath;
};
