// qvpack: packs a staging folder into our container, unpacks one, and builds
// image files (the same container, marked as an image, with its option text).
//
//   qvpack pack STAGING TARGET [/id ID] [/work DIR]   a PE record's package; /work names the folder
//                                                     of the tools, which must exist
//   qvpack image STAGING TARGET [/opt TEXT]           an image file
//   qvpack unpack CONTAINER FOLDER                    its files into FOLDER (made when missing)
//   qvpack check CONTAINER FOLDER                     every file of it is in FOLDER with the same bytes
//   qvpack list CONTAINER                             kind, note, then one "size path" line a file
//
// A target is replaced only by a complete container; an unpack that fails
// removes the files it wrote. Exit codes: 0 done, 1 failed, 2 usage.

#include "packer/Container.h"
#include "simmachine/Text.h"

#include <stdio.h>

#include <string>
#include <vector>

namespace
{
const char kUsage[] = "usage: qvpack pack STAGING TARGET [/id ID] [/work DIR]\n"
                      "       qvpack image STAGING TARGET [/opt TEXT]\n"
                      "       qvpack unpack|check CONTAINER FOLDER\n"
                      "       qvpack list CONTAINER\n";

int Fail(const std::wstring& text)
{
    std::string bytes = "qvpack: " + simmachine::WideToUtf8(text) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), stderr);
    return 1;
}

int Usage()
{
    fputs(kUsage, stderr);
    return 2;
}

bool IsFolder(const std::wstring& path)
{
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

int Check(const std::wstring& file, const std::wstring& folder)
{
    qvpack::Contents contents;
    std::wstring error;
    if (!qvpack::Read(file, contents, error))
        return Fail(error);
    for (const qvpack::Entry& e : contents.entries)
    {
        std::wstring path = folder + L"\\" + e.path;
        HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return Fail(path + L" is missing");
        std::vector<BYTE> buffer(1 << 20);
        DWORD crc = 0, n = 0;
        ULONGLONG size = 0;
        while (ReadFile(h, buffer.data(), (DWORD)buffer.size(), &n, NULL) && n > 0)
        {
            crc = qvpack::Crc32(buffer.data(), n, crc);
            size += n;
        }
        CloseHandle(h);
        if (size != e.size || crc != e.crc)
            return Fail(path + L" differs from the container's file");
    }
    return 0;
}
}

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    const std::wstring verb = args[0];
    std::wstring error;
    if ((verb == L"pack" || verb == L"image") && args.size() >= 3 && args.size() % 2 == 1)
    {
        std::wstring note;
        for (size_t i = 3; i < args.size(); i += 2)
        {
            if (verb == L"pack" && args[i] == L"/id")
                note = args[i + 1];
            else if (verb == L"pack" && args[i] == L"/work")
            {
                if (!IsFolder(args[i + 1]))
                    return Fail(L"the work folder " + args[i + 1] + L" does not exist");
            }
            else if (verb == L"image" && args[i] == L"/opt")
                note = args[i + 1];
            else
                return Usage();
        }
        if (!qvpack::Pack(args[1], args[2], verb == L"pack" ? qvpack::kPackage : qvpack::kImage, note, error))
            return Fail(error);
        return 0;
    }
    if (verb == L"unpack" && args.size() == 3)
    {
        CreateDirectoryW(args[2].c_str(), NULL);
        return qvpack::Unpack(args[1], args[2], error) ? 0 : Fail(error);
    }
    if (verb == L"check" && args.size() == 3)
        return Check(args[1], args[2]);
    if (verb == L"list" && args.size() == 2)
    {
        qvpack::Contents contents;
        if (!qvpack::Read(args[1], contents, error))
            return Fail(error);
        std::string text = std::string(contents.kind == qvpack::kImage ? "image" : "package") + " " +
                           simmachine::WideToUtf8(contents.note) + "\n";
        for (const qvpack::Entry& e : contents.entries)
            text += std::to_string(e.size) + " " + simmachine::WideToUtf8(e.path) + "\n";
        fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    return Usage();
}
