// Runs tests/dlengine/dlserver.py on the host and reads the ports and files it
// reports; stopped when destroyed.
#pragma once

#include <windows.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "tests/support/HostServerProcess.h"
#include "tests/support/TestFiles.h"

namespace dltest
{

class DlServerProcess
{
public:
    // Empty on success, else what went wrong.
    std::string Start() { return m_process.Start(testsupport::TestSourceUnix() + "/dlengine/dlserver.py", ""); }

    int Port(const std::string& kind) const
    {
        std::string v = m_process.Fact(kind);
        return v.empty() ? 0 : atoi(v.c_str());
    }

    // kind "http", "https", "https_untrusted" or "https_wronghost".
    std::wstring Url(const std::wstring& path, const std::string& kind = "http") const
    {
        std::wstring scheme = kind == "http" ? L"http" : L"https";
        return scheme + L"://127.0.0.1:" + std::to_wstring(Port(kind)) + path;
    }

    std::wstring CaFile() const { return testsupport::WinePath(m_process.Fact("ca")); }

    // Request lines so far, oldest first.
    std::vector<std::string> RequestLog() const
    {
        return testsupport::SplitLines(testsupport::ReadBytes(testsupport::WinePath(m_process.Fact("log")), ""));
    }

private:
    testsupport::HostServerProcess m_process;
};

}  // namespace dltest
