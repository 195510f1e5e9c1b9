// SPDX-License-Identifier: MIT
// The TLS and HTTPS checks against real TLS servers on loopback, with
// certificates the test makes and trusts through SSL_CERT_FILE.
#include "probes/HttpProbe.h"
#include "probes/TlsProbe.h"
#include "tests/support/Network.h"
#include "tests/support/TempDir.h"
#include "tests/support/TlsServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vigilon::test {
namespace {

class TlsProbeTest : public ::testing::Test {
protected:
    // The trust file is read once per process, at the first session.
    static void SetUpTestSuite()
    {
        pki_ = new TestPki;
        dir_ = new TempDir;
        const std::string trust = *dir_ / "ca.pem";
        ASSERT_TRUE(pki_->writeCa(trust));
        ::setenv("SSL_CERT_FILE", trust.c_str(), 1);
        ::setenv("SSL_CERT_DIR", (*dir_ / "none").c_str(), 1);
    }
    static void TearDownTestSuite()
    {
        delete dir_;
        delete pki_;
    }

    struct Outcome {
        ProbeResult result = ProbeResult::Failed;
        FailureKind reason = FailureKind::None;
        MonitorPort entry;
    };
    // One check of port on host, to its report.
    void check(bool https, const std::string &host, std::uint16_t port, Outcome &out)
    {
        RecordingHost host_;
        CTlsProbe probe(host_, nullptr, https);
        ASSERT_EQ(host_.start(probe, port, host, out.entry), 1);
        ASSERT_TRUE(host_.waitReports(1, 8000));
        out.result = host_.reports[0].result;
        out.reason = probe.failureReason().kind;
    }

    static inline TestPki *pki_ = nullptr;
    static inline TempDir *dir_ = nullptr;
};

// Each certificate against both kinds, by name and by address: what the
// check reports, and the days left it notes. Several faults at once name
// the weightiest: a self-signed certificate that has expired for another
// name is "not trusted".
TEST_F(TlsProbeTest, eachCertificateGivesItsOutcomeByNameAndByAddress)
{
    struct Case {
        const char *certificate;
        FailureKind reason;
        bool daysKnown;
        int days;
    } const cases[] = {
        {"good", FailureKind::None, true, 90},
        {"soon", FailureKind::None, true, 3},
        {"expired", FailureKind::CertExpired, true, -3},
        {"notyet", FailureKind::CertNotYetValid, true, 90},
        {"wrongname", FailureKind::NameMismatch, true, 90},
        {"selfsigned", FailureKind::CertUntrusted, true, 90},
        {"expiredelsewhere", FailureKind::CertExpired, true, -3},
        {"untrustedexpired", FailureKind::CertUntrusted, true, -3},
    };
    for (const Case &c : cases) {
        TlsServer server(pki_->named(c.certificate), "HTTP/1.1 503 Service Unavailable\r\n\r\n");
        ASSERT_TRUE(server.ok());
        for (const char *host : {"localhost", "127.0.0.1"}) {
            for (const bool https : {false, true}) {
                SCOPED_TRACE(std::string(c.certificate) + " " + host + (https ? " https" : " tls"));
                Outcome out;
                check(https, host, server.port(), out);
                const bool ok = c.reason == FailureKind::None;
                EXPECT_EQ(out.result, ok ? ProbeResult::Answered : ProbeResult::Failed);
                EXPECT_EQ(out.reason, c.reason);
                EXPECT_EQ(std::pair(out.entry.certDaysKnown, out.entry.certDaysLeft), std::pair(c.daysKnown, c.days));
                EXPECT_EQ(out.entry.responseMicros > 0, ok);
            }
        }
    }
}

// The server name goes out for a name, never for an address; IPv6 is
// checked against the certificate's addresses too. The HTTPS request is the
// HTTP check's, and its reply is judged the same way: any reply is alive,
// a close without one is not, and a status rule holds.
TEST_F(TlsProbeTest, sendsTheServerNameForNamesOnlyAndJudgesTheReplyAsHttpDoes)
{
    const Pem good = pki_->named("good");
    TlsServer four(good, "HTTP/1.1 404 Not Found\r\n\r\n");
    TlsServer six(good, "HTTP/1.1 200 OK\r\n\r\n", "::1");
    ASSERT_TRUE(four.ok());
    struct Case {
        TlsServer *server;
        const char *host;
        const char *sent;
    } const cases[] = {{&four, "localhost", "localhost"}, {&four, "127.0.0.1", ""}, {&six, "::1", ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        if (!c.server->ok())
            continue; // no IPv6 here
        Outcome out;
        check(true, c.host, c.server->port(), out);
        EXPECT_EQ(out.result, ProbeResult::Answered);
        ASSERT_FALSE(c.server->serverNames().empty());
        EXPECT_EQ(c.server->serverNames().back(), c.sent);
        EXPECT_EQ(c.server->requests().back(), CHttpProbe::requestText(c.host));
    }

    // Under a status rule the reply's code decides, as over plain HTTP.
    Outcome refused;
    refused.entry.httpStatus = HttpStatusRule::successOrRedirect();
    check(true, "localhost", four.port(), refused);
    EXPECT_EQ(std::pair(refused.result, refused.reason), std::pair(ProbeResult::Failed, FailureKind::HttpStatus));

    // A TLS server that closes after the request, and a plain TCP server
    // that answers no handshake.
    TlsServer mute(good);
    TcpServer plain(TcpServer::Megabyte);
    Outcome closed, notTls;
    check(true, "127.0.0.1", mute.port(), closed);
    EXPECT_EQ(std::pair(closed.result, closed.reason), std::pair(ProbeResult::Failed, FailureKind::ClosedBeforeReply));
    check(false, "127.0.0.1", plain.port(), notTls);
    EXPECT_EQ(std::pair(notTls.result, notTls.reason), std::pair(ProbeResult::Failed, FailureKind::TlsHandshakeFailed));
}

// HTTPS requests beyond the plain HEAD: the body judged as over HTTP, and
// redirects that may lead to HTTPS but never back to plain HTTP.
TEST_F(TlsProbeTest, judgesHttpsBodiesAndNeverFollowsARedirectDownToHttp)
{
    const Pem good = pki_->named("good");
    TlsServer page(good, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n8\r\nWelcome!\r\n0\r\n\r\n");
    TlsServer closing(good, "HTTP/1.0 200 OK\r\n\r\nWelcome, until the close");
    TcpServer plainPage(TcpServer::AnswerAndClose, 0, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nWelcome");
    TlsServer down(good, "HTTP/1.1 301 Moved\r\nLocation: http://127.0.0.1:" + std::to_string(plainPage.port()) +
                             "/\r\nContent-Length: 0\r\n\r\n");
    TlsServer across(good, "HTTP/1.1 308 Moved\r\nLocation: https://localhost:" + std::to_string(page.port()) +
                               "/next\r\n\r\n");
    TcpServer up(TcpServer::AnswerAndClose, 0,
                 "HTTP/1.1 302 Found\r\nLocation: https://localhost:" + std::to_string(page.port()) + "/\r\n\r\n");
    const auto run = [](bool https, std::uint16_t port, const char *rule, bool follow) {
        RecordingHost host;
        MonitorPort entry;
        entry.request.method = MethodGet;
        entry.request.followRedirects = follow;
        entry.request.contentRule = ContentRule::fromText(rule);
        std::unique_ptr<CSocketProbe> probe = makeSocketProbe(https ? 4 : 2, host);
        EXPECT_EQ(host.start(*probe, port, "localhost", entry), 1);
        EXPECT_TRUE(host.waitReports(1, 8000));
        host.loop.runFor(20);
        EXPECT_EQ(host.reports.size(), 1u);
        EXPECT_EQ(host.loop.watchCount(), 0u);
        return reasonText(probe->failureReason());
    };
    EXPECT_EQ(run(true, page.port(), "contains:Welcome!", false), "");
    EXPECT_EQ(run(true, page.port(), "lacks:Welcome", false), "text found (lacks:Welcome)");
    EXPECT_EQ(run(true, closing.port(), "regex:until the close$", false), "");
    EXPECT_EQ(run(true, down.port(), "contains:Welcome", true),
              "redirect from HTTPS to HTTP refused (http://127.0.0.1:" + std::to_string(plainPage.port()) + "/)");
    EXPECT_EQ(plainPage.accepted(), 0);
    EXPECT_EQ(run(true, across.port(), "contains:Welcome!", true), "");
    EXPECT_EQ(page.requests().back().substr(0, 20), "GET /next HTTP/1.1\r\n");
    EXPECT_EQ(run(false, up.port(), "contains:Welcome!", true), "");
    EXPECT_EQ(page.serverNames().back(), "localhost");
}

// Basic authentication over HTTPS, for HEAD and GET: the right password
// passes, a wrong one fails as 401 although the rule takes any reply. A 401
// without credentials is the status rule's (HttpRequestProbe.
// sendsBasicCredentialsAndAWrongPasswordFailsAs401, and the rule over TLS:
// sendsTheServerNameForNamesOnlyAndJudgesTheReplyAsHttpDoes).
TEST_F(TlsProbeTest, sendsBasicCredentialsOverHttpsAndAWrongPasswordFailsAs401)
{
    TlsServer server(pki_->named("good"), "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nWelcome");
    server.requireAuthorization("Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    for (const std::uint32_t method : {MethodHead, MethodGet}) {
        for (const std::string password : {"open sesame", "open sesame!"}) {
            SCOPED_TRACE(std::string(methodWord(method)) + " " + password);
            Outcome out;
            out.entry.request.method = method;
            out.entry.request.user = "Aladdin";
            out.entry.request.password = password;
            check(true, "localhost", server.port(), out);
            EXPECT_EQ(out.reason, password == "open sesame" ? FailureKind::None : FailureKind::HttpStatus);
        }
    }
    EXPECT_NE(server.requests().front().find("\r\nAuthorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"),
              std::string::npos);
}

// The loop of a real host, noting when each deadline a check sets falls due.
class DeadlineHost final : public ProbeHost, private EventLoop {
public:
    void reportResult(ProbeResult result, MonitorPort &) override { results.push_back(result); }
    EventLoop &eventLoop() override { return *this; }
    const Clock &clock() const override { return SystemClock::instance(); }

    std::vector<ProbeResult> results;
    std::vector<std::uint64_t> deadlines;
    PollEventLoop loop;

private:
    void setTimer(TimerOwner owner, unsigned id, unsigned periodMs, TimerCallback callback) override
    {
        deadlines.push_back(SystemClock::instance().monotonicMicros() + std::uint64_t(periodMs) * 1000u);
        loop.setTimer(owner, id, periodMs, std::move(callback));
    }
    void killTimer(TimerOwner owner, unsigned id) override { loop.killTimer(owner, id); }
    void killTimers(TimerOwner owner) override { loop.killTimers(owner); }
    bool hasTimer(TimerOwner owner, unsigned id) const override { return loop.hasTimer(owner, id); }
    void watchSocket(int fd, unsigned events, SocketCallback callback) override
    {
        loop.watchSocket(fd, events, std::move(callback));
    }
    void unwatchSocket(int fd) override { loop.unwatchSocket(fd); }
    std::uint64_t readinessSeenMicros() const override { return loop.readinessSeenMicros(); }
    void post(std::function<void()> fn) override { loop.post(std::move(fn)); }
};

// An HTTPS server that makes the handshake and never replies (it closes
// after 2 s): the deadline set when the check began is the only one, the
// handshake never moves it later, so that the whole check, the reply
// included, ends within its timeout.
TEST_F(TlsProbeTest, theWholeHttpsCheckEndsWithinItsTimeout)
{
    TlsServer silent(pki_->named("good"));
    DeadlineHost host;
    // The trusted certificates are read before the check begins.
    bool trusted = false;
    std::uint64_t ticket = 0;
    if (!tls::trustReady(host.loop, [&trusted] { trusted = true; }, ticket)) {
        ASSERT_TRUE(host.loop.runUntil([&trusted] { return trusted; }, 10000));
    }
    MonitorPort entry;
    CTlsProbe probe(host, nullptr, true);
    ASSERT_EQ(probe.start(silent.port(), "127.0.0.1", entry), 1);
    ASSERT_TRUE(host.loop.runUntil([&] { return !host.results.empty(); }, 10000));
    EXPECT_EQ(host.results, std::vector<ProbeResult>{ProbeResult::Failed});
    ASSERT_FALSE(host.deadlines.empty());
    for (const std::uint64_t due : host.deadlines)
        EXPECT_LE(due, host.deadlines.front());
}

} // namespace
} // namespace vigilon::test
