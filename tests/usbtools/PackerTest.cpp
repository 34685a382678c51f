// Our container and its tool: packing a staging folder, unpacking it, image
// files with their option text, and containers that are damaged or unsafe.

#include "packer/Container.h"
#include "tests/usbtools/ToolTestSupport.h"

namespace {

const std::wstring kPack = BuiltTool(QUORVAN_QVPACK_PATH);

// The tests share one small staging tree and run the tool as a separate process, judging it by
// exit code, output and the files it leaves. GoogleTest builds a new fixture for each test, so a
// damaged or replaced file in one test cannot reach the next.
class Packer : public ::testing::Test {
protected:
    void SetUp() override {
        // The size is 2 * 1048576 + 17 = 2097169 bytes, the number the list test expects. The
        // extra 17 bytes leave a partial last block for a copy loop that works in power-of-two
        // blocks.
        ASSERT_TRUE(testsupport::WriteBytes(m_staging / L"pe.wim", std::string(2 * 1048576 + 17, 'p')));
        CreateDirectoryW((m_staging / L"boot").c_str(), nullptr);
        ASSERT_TRUE(testsupport::WriteBytes(m_staging / L"boot\\bootmgr", "loader"));
        ASSERT_TRUE(testsupport::WriteBytes(m_staging / L"empty.txt", ""));
        // Set after the write, because a read-only file cannot be opened for writing again.
        SetFileAttributesW((m_staging / L"boot\\bootmgr").c_str(),
                           FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    }
    // DeleteFileW refuses a read-only file, so the attributes are cleared while the scratch folder
    // members still exist.
    void TearDown() override {
        SetFileAttributesW((m_staging / L"boot\\bootmgr").c_str(), FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesW((m_out / L"boot\\bootmgr").c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    // Keeps a path with spaces as one argument. The path must not end in a backslash, which would
    // escape the closing quote under the usual C runtime rules.
    std::wstring Q(const std::wstring& path) { return L"\"" + path + L"\""; }

    // Containers and work files go to m_files, apart from m_staging, so they never become part of
    // what is packed.
    testsupport::ScratchFolder m_staging, m_out, m_files;
};

TEST_F(Packer, PackedFilesComeBackWithTheirBytesAndAttributes) {
    const std::wstring target = m_files / L"pe.qvp";
    ToolResult r = RunTool(kPack, L"pack " + Q(m_staging.Path()) + L" " + Q(target) + L" /id PE-10 /work " +
                                      Q(m_files.Path()));
    ASSERT_EQ(r.code, 0) << r.err;
    r = RunTool(kPack, L"list " + Q(target));
    ASSERT_EQ(r.code, 0) << r.err;
    // The whole output is compared, so order and line ends count too: "loader" is 6 bytes, and the
    // big file is 2097169.
    EXPECT_EQ(r.out, "package PE-10\r\n6 boot\\bootmgr\r\n0 empty.txt\r\n2097169 pe.wim\r\n");

    r = RunTool(kPack, L"unpack " + Q(target) + L" " + Q(m_out / L"new"));
    ASSERT_EQ(r.code, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 2 MB each.
    EXPECT_TRUE(testsupport::ReadBytes(m_out / L"new\\pe.wim") == std::string(2 * 1048576 + 17, 'p'));
    EXPECT_EQ(testsupport::ReadBytes(m_out / L"new\\empty.txt"), "");
    DWORD a = GetFileAttributesW((m_out / L"new\\boot\\bootmgr").c_str());
    // The mask drops other bits such as archive: 0x27 & 7 is still 7.
    EXPECT_EQ(a & 7u, 7u);
    SetFileAttributesW((m_out / L"new\\boot\\bootmgr").c_str(), FILE_ATTRIBUTE_NORMAL);
    // Passes although bootmgr has just lost its three attributes, so the check does not depend on
    // them.
    EXPECT_EQ(RunTool(kPack, L"check " + Q(target) + L" " + Q(m_out / L"new")).code, 0);
    ASSERT_TRUE(testsupport::WriteBytes(m_out / L"new\\empty.txt", "changed"));
    EXPECT_EQ(RunTool(kPack, L"check " + Q(target) + L" " + Q(m_out / L"new")).code, 1);

    // An image file: the same container, marked, with its option text; it replaces an old file.
    const std::wstring image = m_files / L"qv.img";
    ASSERT_TRUE(testsupport::WriteBytes(image, "old image"));
    ASSERT_EQ(RunTool(kPack, L"image " + Q(m_staging.Path()) + L" " + Q(image) + L" /opt \"-boot 2\"").code, 0);
    r = RunTool(kPack, L"list " + Q(image));
    EXPECT_EQ(r.out.substr(0, r.out.find('\r')), "image -boot 2");
}

TEST_F(Packer, AFailedPackKeepsTheOldTargetAndLeavesNoPart) {
    const std::wstring target = m_files / L"pe.qvp";
    ASSERT_TRUE(testsupport::WriteBytes(target, "the old package"));
    struct Case {
        std::wstring args;
        // 1 stands for a well-formed command that fails while running, 2 for a command line the
        // tool does not accept.
        int code;
    } cases[] = {
        {L"pack " + Q(m_staging / L"missing") + L" " + Q(target), 1},
        {L"pack " + Q(m_staging.Path()) + L" " + Q(target) + L" /work " + Q(m_files / L"nowork"), 1},
        {L"pack " + Q(m_staging.Path()) + L" " + Q(target) + L" /bogus x", 2},
        {L"pack " + Q(m_staging.Path()), 2},
        {L"image " + Q(m_staging.Path()) + L" " + Q(target) + L" /id x", 2},
        {L"shrink " + Q(target), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(simmachine::WideToUtf8(c.args));
        EXPECT_EQ(RunTool(kPack, c.args).code, c.code);
        EXPECT_EQ(testsupport::ReadBytes(target), "the old package");
        // A leftover part file would sit beside the target under this name.
        EXPECT_FALSE(testsupport::FileExists(target + L".part"));
    }
}

TEST_F(Packer, DamagedOrUnsafeContainersAreRefusedWhole) {
    const std::wstring good = m_files / L"good.qvp";
    ASSERT_EQ(RunTool(kPack, L"pack " + Q(m_staging.Path()) + L" " + Q(good)).code, 0);
    const std::string bytes = testsupport::ReadBytes(good);

    // A container whose only file is named to leave its folder.
    auto withName = [](const std::string& name) {
        std::string c = "QVPK";
        auto u32 = [&c](DWORD v) { c.append((const char*)&v, 4); };
        u32(1);
        u32(0);
        u32(0);
        u32(1);
        u32((DWORD)name.size());
        c += name;
        ULONGLONG size = 1;
        c.append((const char*)&size, 8);
        BYTE data = 'x';
        // The sum is correct for the data, so the refusal must come from the name.
        u32(qvpack::Crc32(&data, 1));
        u32(0);
        c += 'x';
        return c;
    };
    std::string flipped = bytes;
    // The length stays the same, so the sum has to catch it. With pe.wim last, the byte is a 'p'
    // and goes from 0x70 to 0x30.
    flipped[flipped.size() - 5] ^= 0x40;
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    } cases[] = {
        {"cut inside the last file", bytes.substr(0, bytes.size() - 1000), "ends inside a file"},
        {"a changed byte", flipped, "check sum"},
        {"bytes after the end", bytes + "x", "after its last file"},
        {"not a container", "PK\x03\x04 a zip file", "no container mark"},
        {"a name with ..", withName("..\\escape.txt"), "unsafe file name"},
        {"an absolute name", withName("C:\\escape.txt"), "unsafe file name"},
        {"a rooted name", withName("\\escape.txt"), "unsafe file name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring file = m_files / L"bad.qvp";
        ASSERT_TRUE(testsupport::WriteBytes(file, c.content));
        // The target lies two folders deep so that "..\escape.txt" would land in m_out\x, still
        // inside the scratch folder, where the checks below look for it.
        ToolResult r = RunTool(kPack, L"unpack " + Q(file) + L" " + Q(m_out / L"x\\y"));
        EXPECT_EQ(r.code, 1);
        // All cases end with code 1, so the message is what shows that the intended fault was
        // found.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(testsupport::FileExists(m_out / L"x\\y\\pe.wim")) << "nothing of it is written";
        EXPECT_FALSE(testsupport::FileExists(m_out / L"x\\escape.txt"));
        EXPECT_FALSE(testsupport::FileExists(m_out / L"escape.txt"));
    }
    // The good one still unpacks.
    EXPECT_EQ(RunTool(kPack, L"unpack " + Q(good) + L" " + Q(m_out / L"ok")).code, 0);
    SetFileAttributesW((m_out / L"ok\\boot\\bootmgr").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
