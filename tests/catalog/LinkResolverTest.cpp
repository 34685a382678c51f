// The link resolver against loopback servers that play redirect chains, share
// pages and the share service's JSON reply, including broken and hostile
// answers: whatever fails, the link's stored URL is what the engine gets.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/CatalogRecords.h"
#include "catalog/LinkResolver.h"
#include "tests/catalog/TestCertificates.h"
#include "tests/support/LoopbackHttpServer.h"

using linktest::TestCertificates;
using testsupport::HttpReply;
using testsupport::HttpRequest;
using testsupport::HttpRoutes;
using testsupport::LoopbackHttpServer;

namespace {

const char kUserAgent[] = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:25.0) Gecko/20100101 Firefox/25.0";

CString Wide(const std::string& ascii) { return CString(std::wstring(ascii.begin(), ascii.end()).c_str()); }

std::string Narrow(const CString& text) {
    std::string out;
    for (int i = 0; i < text.GetLength(); ++i)
        out += static_cast<char>(text[i]);
    return out;
}

std::string SharePage(const std::string& surl, const std::string& token, const std::string& nid) {
    return "<html><head><script>var yunData = { surl : '" + surl + "', uk: 1 };\n"
           "locals.mset({ download_permit_token: '" + token + "', \"list\": [{\"nid\": \"" + nid +
           "\", \"size\": 5}] });</script></head><body>share</body></html>";
}

std::string DownloadReply(const std::string& url) {
    return "{\"errno\":0,\"data\":{\"downloadurl\":\"" + url + "\",\"expires\":60}}";
}

class LinkResolverTest : public ::testing::Test {
protected:
    // Long enough for TLS under a loaded Wine; cases that hang set a short one.
    static const long kTimeoutMs = 30000;
    static const long kHangTimeoutMs = 2000;

    void SetUp() override {
        SetLinkResolverTimeoutMs(kTimeoutMs);
        SetLinkResolverTestTrust(std::string());
    }
    void TearDown() override {
        SetLinkResolverTimeoutMs(0);
        SetLinkResolverTestTrust(std::string());
    }

    static std::vector<std::string> Methods(const std::vector<HttpRequest>& requests, const char* method) {
        std::vector<std::string> targets;
        for (const HttpRequest& r : requests)
            if (r.method == method)
                targets.push_back(r.target);
        return targets;
    }
};

// ---------------------------------------------------------------- kind 1

TEST_F(LinkResolverTest, RedirectChainGivesTheFinalUrlByHeadRequests) {
    HttpRoutes routes;
    LoopbackHttpServer server(routes.Handler());
    ASSERT_TRUE(server.IsRunning());
    routes.Add("HEAD", "/go/1", HttpReply::Redirect("/go/2"));
    routes.Add("HEAD", "/go/2", HttpReply::Redirect(server.Url("/files/win.iso?v=3")));
    routes.Add("HEAD", "/files/win.iso?v=3", HttpReply::Make(200, ""));

    CFileLinkInfo link(1, Wide(server.Url("/go/1")));
    EXPECT_EQ(server.Url("/files/win.iso?v=3"), Narrow(link.GetUrl()));

    std::vector<HttpRequest> requests = server.Requests();
    ASSERT_EQ(3u, requests.size());
    for (const HttpRequest& r : requests) {
        EXPECT_EQ("HEAD", r.method) << r.target;
        EXPECT_EQ(kUserAgent, r.Header("user-agent")) << r.target;
    }
}

TEST_F(LinkResolverTest, RedirectChainEndingOnHttpsGivesTheHttpsUrl) {
    TestCertificates certs;
    ASSERT_TRUE(certs.Ready());
    SetLinkResolverTestTrust(certs.CaPem());
    HttpRoutes plainRoutes, tlsRoutes;
    LoopbackHttpServer plain(plainRoutes.Handler());
    LoopbackHttpServer tls(tlsRoutes.Handler(), certs.Trusted());
    ASSERT_TRUE(plain.IsRunning() && tls.IsRunning());
    plainRoutes.Add("HEAD", "/start", HttpReply::Redirect(tls.Url("/mirror")));
    tlsRoutes.Add("HEAD", "/mirror", HttpReply::Redirect("/final.iso"));
    tlsRoutes.Add("HEAD", "/final.iso", HttpReply::Make(200, ""));

    CFileLinkInfo link(1, Wide(plain.Url("/start")));
    EXPECT_EQ(tls.Url("/final.iso"), Narrow(link.GetUrl()));
}

// Every failure hands the stored URL on unchanged.
TEST_F(LinkResolverTest, FailedRedirectResolutionKeepsTheStoredUrl) {
    struct Case {
        const char* name;
        HttpReply reply;  // for HEAD /link
        bool closedPort;
    };
    const Case cases[] = {
        {"redirect to a local file", HttpReply::Redirect("file:///C:/Windows/win.ini"), false},
        {"redirect to another scheme", HttpReply::Redirect("ftp://127.0.0.1/x.iso"), false},
        {"redirect loop", HttpReply::Redirect("/link"), false},
        {"server never answers", HttpReply::Hang(), false},
        {"nothing listens", HttpReply::Make(200, ""), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRoutes routes;
        LoopbackHttpServer server(routes.Handler());
        ASSERT_TRUE(server.IsRunning());
        routes.Add("HEAD", "/link", c.reply);
        SetLinkResolverTimeoutMs(c.reply.hang ? kHangTimeoutMs : kTimeoutMs);
        std::string stored = c.closedPort
                                 ? "http://127.0.0.1:" + std::to_string(LoopbackHttpServer::ClosedPort()) + "/link"
                                 : server.Url("/link");
        CFileLinkInfo link(1, Wide(stored));
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(stored, Narrow(link.GetUrl()));
        EXPECT_LT(GetTickCount64() - start, 20000u) << "the time limit did not end the request";
    }
}

TEST_F(LinkResolverTest, DirectLinksAreNotRequested) {
    HttpRoutes routes;
    LoopbackHttpServer server(routes.Handler());
    ASSERT_TRUE(server.IsRunning());
    for (int kind : {0, 3, -1}) {
        CFileLinkInfo link(kind, Wide(server.Url("/direct.iso")));
        EXPECT_EQ(server.Url("/direct.iso"), Narrow(link.GetUrl()));
    }
    EXPECT_TRUE(server.Requests().empty());
}

// ---------------------------------------------------------------- kind 2

TEST_F(LinkResolverTest, SharePageIsPostedAndTheReplyGivesTheDownloadUrl) {
    HttpRoutes routes;
    LoopbackHttpServer server(routes.Handler());
    ASSERT_TRUE(server.IsRunning());
    routes.Add("GET", "/s/XyZ9", HttpReply::Redirect("/lk/XyZ9?from=home"));
    routes.Add("GET", "/lk/XyZ9?from=home", HttpReply::Make(200, SharePage("XyZ9", "tok-1", "n42")));
    routes.Add("POST", "/share/downloadfile?from=home",
               HttpReply::Make(200, DownloadReply("https://cdn.example/win.iso?sig=1")));

    CFileLinkInfo link(2, Wide(server.Url("/s/XyZ9")));
    EXPECT_EQ("https://cdn.example/win.iso?sig=1", Narrow(link.GetUrl()));

    std::vector<HttpRequest> requests = server.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(kUserAgent, requests[0].Header("user-agent"));
    EXPECT_EQ(kUserAgent, requests[1].Header("user-agent"));
    const HttpRequest& post = requests[2];
    EXPECT_EQ("POST", post.method);
    EXPECT_EQ("/share/downloadfile?from=home", post.target);
    EXPECT_EQ("shorturl=XyZ9&nid=n42&download_permit_token=tok-1", post.body);
    EXPECT_EQ(server.Url("/lk/XyZ9?from=home"), post.Header("referer"));
    EXPECT_EQ("application/x-www-form-urlencoded", post.Header("content-type"));
    EXPECT_FALSE(post.HasHeader("user-agent"));
}

// The page is matched byte for byte: zero bytes do not end it, and the
// captured values go out exactly as they came.
TEST_F(LinkResolverTest, ShareValuesArePostedExactlyAsCaptured) {
    HttpRoutes routes;
    LoopbackHttpServer server(routes.Handler());
    ASSERT_TRUE(server.IsRunning());
    const std::string surl = "a-b_c.9";
    const std::string token = "t\xE4\xB8\xAD+%2F\xFF&x=1";
    const char prefix[] = "\x00\x01 binary prefix \x00";
    std::string page = std::string(prefix, sizeof(prefix) - 1) + SharePage(surl, token, "n 7");
    routes.Add("GET", "/lk/" + surl, HttpReply::Make(200, page));
    routes.Add("POST", "/share/downloadfile", HttpReply::Make(200, DownloadReply("http://cdn.example/f.iso")));

    CFileLinkInfo link(2, Wide(server.Url("/lk/" + surl)));
    EXPECT_EQ("http://cdn.example/f.iso", Narrow(link.GetUrl()));
    std::vector<HttpRequest> requests = server.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("shorturl=" + surl + "&nid=n 7&download_permit_token=" + token, requests[1].body);
}

TEST_F(LinkResolverTest, FailedShareResolutionKeepsTheStoredUrl) {
    const std::string good = SharePage("Ab1", "tok", "n1");
    struct Case {
        const char* name;
        std::string pageTarget;  // where the share link points
        HttpReply page;
        HttpReply post;
        bool posts;
    };
    const std::string nested(100000, '[');
    const Case cases[] = {
        {"page without nid", "/lk/Ab1", HttpReply::Make(200, "surl : 'Ab1' download_permit_token: 'tok'"),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"page URL without lk/ and surl", "/share/init?id=Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"page cut inside a value", "/lk/Ab1",
         HttpReply::Make(200, "<html><script>surl : 'Ab1', download_permit_token: 'to"),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"binary page", "/lk/Ab1", HttpReply::Make(200, std::string("\x89PNG\r\n\x1a\n\x00\x00\xff'", 12)),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"page not found", "/lk/Ab1", HttpReply::Make(404, "not found"),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"page never answers", "/lk/Ab1", HttpReply::Hang(),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f")), false},
        {"reply cut short", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, "{\"data\": {\"downloadurl\": \"http://cdn.exa"), true},
        {"reply not JSON", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, "<html>error</html>"), true},
        {"data is a string", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, "{\"data\": \"http://cdn.example/f\"}"), true},
        {"empty download URL", "/lk/Ab1", HttpReply::Make(200, good), HttpReply::Make(200, DownloadReply("")),
         true},
        {"download URL not a string", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, "{\"data\": {\"downloadurl\": 17}}"), true},
        {"reply is an array", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, "[{\"data\": {\"downloadurl\": \"http://cdn.example/f\"}}]"), true},
        {"nesting past the reader's limit", "/lk/Ab1", HttpReply::Make(200, good), HttpReply::Make(200, nested),
         true},
        {"local file as download URL", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, DownloadReply("file:///C:/Windows/System32/calc.exe")), true},
        {"other scheme as download URL", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, DownloadReply("ftp://cdn.example/f.iso")), true},
        {"download URL with a line break", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f\\r\\n\\\" --x")), true},
        {"download URL with a zero", "/lk/Ab1", HttpReply::Make(200, good),
         HttpReply::Make(200, DownloadReply("http://cdn.example/f\\u0000.exe")), true},
        {"reply never comes", "/lk/Ab1", HttpReply::Make(200, good), HttpReply::Hang(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpRoutes routes;
        LoopbackHttpServer server(routes.Handler());
        ASSERT_TRUE(server.IsRunning());
        routes.Add("GET", c.pageTarget, c.page);
        routes.Add("POST", "/share/downloadfile", c.post);
        SetLinkResolverTimeoutMs(c.page.hang || c.post.hang ? kHangTimeoutMs : kTimeoutMs);

        CFileLinkInfo link(2, Wide(server.Url(c.pageTarget)));
        ULONGLONG start = GetTickCount64();
        EXPECT_EQ(server.Url(c.pageTarget), Narrow(link.GetUrl()));
        EXPECT_LT(GetTickCount64() - start, 20000u) << "the time limit did not end the request";
        EXPECT_EQ(c.posts ? 1u : 0u, Methods(server.Requests(), "POST").size());
    }
}

// ---------------------------------------------------------------- HTTPS

TEST_F(LinkResolverTest, HttpsNeedsAValidCertificateForTheHost) {
    TestCertificates certs;
    ASSERT_TRUE(certs.Ready());
    struct Case {
        const char* name;
        SSL_CTX* server;
        bool trustTestCa;
        bool resolves;
    };
    const Case cases[] = {
        {"test CA trusted", certs.Trusted(), true, true},
        {"test CA not trusted", certs.Trusted(), false, false},
        {"self-signed", certs.SelfSigned(), true, false},
        {"certificate for another host", certs.WrongHost(), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLinkResolverTestTrust(c.trustTestCa ? certs.CaPem() : std::string());
        HttpRoutes routes;
        LoopbackHttpServer server(routes.Handler(), c.server);
        ASSERT_TRUE(server.IsRunning());
        routes.Add("HEAD", "/r", HttpReply::Redirect("/final.iso"));
        routes.Add("HEAD", "/final.iso", HttpReply::Make(200, ""));
        routes.Add("GET", "/lk/Q1", HttpReply::Make(200, SharePage("Q1", "t", "n")));
        routes.Add("POST", "/share/downloadfile", HttpReply::Make(200, DownloadReply("https://cdn.example/f")));

        CFileLinkInfo redirect(1, Wide(server.Url("/r")));
        CFileLinkInfo share(2, Wide(server.Url("/lk/Q1")));
        EXPECT_EQ(c.resolves ? server.Url("/final.iso") : server.Url("/r"), Narrow(redirect.GetUrl()));
        EXPECT_EQ(c.resolves ? "https://cdn.example/f" : server.Url("/lk/Q1"), Narrow(share.GetUrl()));
        // A refused certificate means no request ever reached the handler.
        EXPECT_EQ(c.resolves ? 4u : 0u, server.Requests().size());
    }
}

}  // namespace
