#include "core/NetHelpers.h"

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::Exists;
using testsupport::HttpReply;
using testsupport::HttpRoutes;
using testsupport::LoopbackHttpServer;
using testsupport::ReadBytes;
using testsupport::ScratchFolder;
using testsupport::WriteBytes;

namespace
{
std::string BinaryBody(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = (char)((i * 7 + i / 251) & 0xFF);
    return body;
}

struct HttpGetToFileTest : ::testing::Test
{
    HttpRoutes routes;  // request target -> reply, whatever the method
    LoopbackHttpServer server{routes.Handler()};
    ScratchFolder folder;
    std::wstring target = folder / L"download.bin";

    void SetUp() override { ASSERT_TRUE(server.IsRunning()); }

    int Get(const std::string& path) { return HttpGetToFile(server.WideUrl(path).c_str(), target.c_str()); }
};
}  // namespace

TEST_F(HttpGetToFileTest, EmptyArgumentsAreRefusedBeforeAnyRequest)
{
    std::wstring url = server.WideUrl("/page");
    EXPECT_EQ(HttpGetToFile(L"", target.c_str()), 1);
    EXPECT_EQ(HttpGetToFile(NULL, target.c_str()), 1);
    EXPECT_EQ(HttpGetToFile(url.c_str(), L""), 2);
    EXPECT_EQ(HttpGetToFile(url.c_str(), NULL), 2);
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(HttpGetToFileTest, Status200WritesTheWholeBody)
{
    std::string body = BinaryBody(300 * 1024 + 17);
    routes.Add("/image.bin", HttpReply::Status(200, "OK", body));
    EXPECT_EQ(Get("/image.bin"), 0);
    EXPECT_TRUE(ReadBytes(target) == body) << "the file differs from the body";
}

TEST_F(HttpGetToFileTest, BodyWithoutLengthEndsAtTheClose)
{
    std::string body = "[catalogue]\r\nmarker=1\r\n";
    routes.Add("/list.ini", HttpReply::Status(200, "OK", body, false));
    EXPECT_EQ(Get("/list.ini"), 0);
    EXPECT_EQ(ReadBytes(target), body);
}

TEST_F(HttpGetToFileTest, EmptyBodyGivesAnEmptyFile)
{
    routes.Add("/empty", HttpReply::Status(200, "OK", ""));
    EXPECT_EQ(Get("/empty"), 0);
    EXPECT_EQ(ReadBytes(target), "");
}

TEST_F(HttpGetToFileTest, OtherStatusesWriteNothing)
{
    struct Case
    {
        int status;
        const char* reason;
    } cases[] = {{404, "Not Found"}, {500, "Internal Server Error"}, {403, "Forbidden"}};
    std::wstring existing = folder / L"existing.bin";
    ASSERT_TRUE(WriteBytes(existing, "earlier copy"));
    for (const Case& c : cases)
    {
        routes.Add("/page", HttpReply::Status(c.status, c.reason, "error page"));
        EXPECT_EQ(HttpGetToFile(server.WideUrl("/page").c_str(), target.c_str()), 0) << c.status;
        EXPECT_FALSE(Exists(target)) << c.status;
        EXPECT_EQ(HttpGetToFile(server.WideUrl("/page").c_str(), existing.c_str()), 0) << c.status;
        EXPECT_EQ(ReadBytes(existing), "earlier copy") << c.status;
    }
}

TEST_F(HttpGetToFileTest, RefusedConnectionIsAnInternetFailure)
{
    std::string url = "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/x";
    EXPECT_EQ(HttpGetToFile(std::wstring(url.begin(), url.end()).c_str(), target.c_str()), 3);
    EXPECT_FALSE(Exists(target));
}

TEST_F(HttpGetToFileTest, BodyCutShortOfItsLengthFailsAndLeavesNoFile)
{
    std::string body = BinaryBody(4000);
    std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nConnection: close\r\n\r\n" + body;
    routes.Add("/cut", HttpReply::Raw(response));
    EXPECT_EQ(Get("/cut"), 3);
    EXPECT_FALSE(Exists(target));
}

TEST_F(HttpGetToFileTest, RedirectIsFollowed)
{
    std::string body = "final page";
    routes.Add("/final", HttpReply::Status(200, "OK", body));
    routes.Add("/moved", HttpReply::Status(302, "Found", "", true, "Location: /final\r\n"));
    EXPECT_EQ(Get("/moved"), 0);
    EXPECT_EQ(ReadBytes(target), body);
}

TEST_F(HttpGetToFileTest, RedirectLoopEndsAsAFailure)
{
    routes.Add("/loop", HttpReply::Status(302, "Found", "", true, "Location: /loop\r\n"));
    EXPECT_EQ(Get("/loop"), 3);
    EXPECT_FALSE(Exists(target));
    EXPECT_LE(server.Requests().size(), 20u);
}

TEST_F(HttpGetToFileTest, UnwritableTargetIsAFailureNotACrash)
{
    routes.Add("/page", HttpReply::Status(200, "OK", "body"));
    std::wstring nowhere = folder / L"no such folder\\file.bin";
    EXPECT_EQ(HttpGetToFile(server.WideUrl("/page").c_str(), nowhere.c_str()), 3);
}

// A server that accepts and then stops sending must not hold the caller for
// ever: each case ends with 3 once the receive limit passes, and leaves no file.
TEST_F(HttpGetToFileTest, ServerThatStopsSendingFailsWithinTheReceiveLimit)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n";
    const std::string part = BinaryBody(20000);
    struct Case
    {
        const char* label;
        HttpReply reply;
    } cases[] = {
        {"no answer at all", HttpReply::Hang()},
        {"half a status line", HttpReply::Stall("HTTP/1.1 200")},
        {"headers only", HttpReply::Stall(head)},
        {"part of the body", HttpReply::Stall(head + part)},
        {"part of a body without a length", HttpReply::Stall("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + part)},
    };
    SetHttpTimeouts(2000, 1000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        routes.Add("/stall", c.reply);
        const DWORD start = GetTickCount();
        EXPECT_EQ(Get("/stall"), 3);
        const DWORD elapsed = GetTickCount() - start;
        EXPECT_GE(elapsed, 900u);
        EXPECT_LT(elapsed, 8000u);
        EXPECT_FALSE(Exists(target));
    }
    SetHttpTimeouts(kHttpConnectTimeoutMs, kHttpReceiveTimeoutMs);
}
