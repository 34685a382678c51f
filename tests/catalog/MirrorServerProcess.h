// Runs scripts/mirror-server.py on the host over a host folder; it reports its
// port, then "ready". Stopped when destroyed.
#pragma once

#include <windows.h>

#include <stdlib.h>

#include <string>

#include "tests/catalog/CatalogTestSupport.h"
#include "tests/support/HostServerProcess.h"

namespace cattest
{

class MirrorServerProcess
{
public:
    // Serves `rootUnix`; `extraArgs` are more options of the script. Empty on
    // success, else what went wrong.
    std::string Start(const std::string& rootUnix, const std::string& extraArgs = std::string())
    {
        const std::string error =
            m_process.Start(TestSourceUnix() + "/../scripts/mirror-server.py", "--root " + rootUnix + " " + extraArgs);
        m_port = error.empty() ? atoi(m_process.Fact("port").c_str()) : 0;
        return error;
    }

    CString Url(const wchar_t* path) const
    {
        CString url;
        url.Format(L"http://127.0.0.1:%d%s", m_port, path);
        return url;
    }

private:
    testsupport::HostServerProcess m_process;
    int m_port = 0;
};

}  // namespace cattest
