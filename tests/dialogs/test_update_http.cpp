// The HTTP client of the update against a real server on 127.0.0.1: body, headers,
// progress, HTTP and network errors, time-outs, the size limit, abort and refused URLs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QTcpServer>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "platform/gui/httpclient.h"
#include "test_update_server.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_update_http";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        FRoot = fs::temp_directory_path() / ("velt_http_" + std::to_string(::getpid()));
        fs::remove_all(FRoot);
        fs::create_directories(FRoot);
        FServer = std::make_unique<test::TTestHttpServer>(FRoot);
        ASSERT_TRUE(FServer->Start());
    }
    void TearDown() override {
        FServer.reset();
        fs::remove_all(FRoot);
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(FRoot / name, std::ios::binary) << bytes;
    }

    fs::path FRoot;
    std::unique_ptr<test::TTestHttpServer> FServer;
};

TEST_F(HttpClientTest, GetsTheBodyWithHeadersAndProgress) {
    std::string body(100000, '\0');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + 3);
    Put("big.bin", body);
    THttpClient c;
    c.UserAgent = "Veltrano";
    c.Accept = "text/html,*/*;q=0.8";
    int64_t announced = -1, last = 0;
    int works = 0;
    c.OnWorkBegin = [&](THttpClient*, int64_t n) { announced = n; };
    c.OnWork = [&](THttpClient*, int64_t n) {
        EXPECT_GE(n, last);
        last = n;
        ++works;
    };
    std::string out = "old";
    ASSERT_EQ(c.Get(FServer->BaseURL() + "big.bin", out), hrOk) << c.ErrorText();
    EXPECT_EQ(out, body);
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(announced, 100000);
    EXPECT_EQ(last, 100000);
    EXPECT_GE(works, 1);
    ASSERT_EQ(FServer->Requests.size(), 1u);
    EXPECT_EQ(FServer->Requests[0].UserAgent, "Veltrano");
    EXPECT_EQ(FServer->Requests[0].Accept, "text/html,*/*;q=0.8");
}

TEST_F(HttpClientTest, MissingFileIsAnHttpError) {
    THttpClient c;
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "none.txt", out), hrHttpError);
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_TRUE(out.empty()) << "the error page is no download";
}

TEST_F(HttpClientTest, ClosedPortIsANetworkError) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const uint16_t port = probe.serverPort();
    probe.close();
    THttpClient c;
    std::string out;
    EXPECT_EQ(c.Get("http://127.0.0.1:" + std::to_string(port) + "/a.txt", out), hrNetworkError);
    EXPECT_FALSE(c.ErrorText().empty());
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
    FServer->Silent = true;
    THttpClient c;
    c.ConnectTimeout = 300;
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "a.txt", out), hrTimeout);
    EXPECT_EQ(FServer->Requests.size(), 0u) << "the silent server records nothing";
}

TEST_F(HttpClientTest, StalledTransferTimesOut) {
    Put("slow.bin", std::string(50000, 'x'));
    FServer->SlowPaths = {"slow.bin"};
    FServer->SlowIntervalMs = 2000;  // first chunk only after the read time-out
    THttpClient c;
    c.ConnectTimeout = 5000;
    c.ReadTimeout = 300;
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "slow.bin", out), hrTimeout);
    EXPECT_TRUE(out.empty());
}

TEST_F(HttpClientTest, BodyAboveTheLimitIsRefused) {
    Put("a.bin", std::string(5000, 'a'));
    THttpClient c;
    c.MaxBytes = 4999;
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "a.bin", out), hrTooLarge);
    EXPECT_TRUE(out.empty());
    c.MaxBytes = 5000;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "a.bin", out), hrOk);
    EXPECT_EQ(out.size(), 5000u);
}

TEST_F(HttpClientTest, AbortEndsTheTransfer) {
    Put("slow.bin", std::string(200000, 's'));
    FServer->SlowPaths = {"slow.bin"};
    FServer->SlowChunk = 1000;
    FServer->SlowIntervalMs = 20;
    THttpClient c;
    int64_t received = 0;
    c.OnWork = [&](THttpClient* sender, int64_t n) {
        received = n;
        if (n >= 3000) sender->Disconnect();  // as a button pressed during the transfer would
    };
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "slow.bin", out), hrAborted);
    EXPECT_TRUE(out.empty());
    EXPECT_LT(received, 200000);
    EXPECT_FALSE(c.Busy());
    // The client is usable again afterwards.
    Put("a.txt", "alpha");
    EXPECT_EQ(c.Get(FServer->BaseURL() + "a.txt", out), hrOk);
    EXPECT_EQ(out, "alpha");
}

TEST_F(HttpClientTest, OnlyHttpUrlsAreFetched) {
    THttpClient c;
    std::string out;
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a", "127.0.0.1/a.txt", "",
                            "http:///a.txt", "data:text/plain,hello"}) {
        EXPECT_EQ(c.Get(url, out), hrBadUrl) << url;
    }
}

TEST_F(HttpClientTest, SecondGetWhileBusyIsRefused) {
    Put("slow.bin", std::string(20000, 's'));
    FServer->SlowPaths = {"slow.bin"};
    FServer->SlowChunk = 2000;
    FServer->SlowIntervalMs = 20;
    THttpClient c;
    THttpResult inner = hrOk;
    bool tried = false;
    c.OnWork = [&](THttpClient* sender, int64_t) {
        if (tried) return;
        tried = true;
        std::string other;
        inner = sender->Get(FServer->BaseURL() + "slow.bin", other);
    };
    std::string out;
    EXPECT_EQ(c.Get(FServer->BaseURL() + "slow.bin", out), hrOk);
    EXPECT_TRUE(tried);
    EXPECT_EQ(inner, hrBusy);
    EXPECT_EQ(out.size(), 20000u);
}

}  // namespace
}  // namespace velt
