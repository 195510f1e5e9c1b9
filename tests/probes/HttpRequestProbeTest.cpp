// SPDX-License-Identifier: MIT
// HTTP checks: which replies count as alive, the reply's framing, where
// redirects lead, the request text, and the real check against servers on
// loopback (status rules, content rules, bodies too large, redirect chains).
#include "probes/HttpExchange.h"
#include "probes/HttpProbe.h"
#include "probes/HttpReply.h"
#include "tests/support/Network.h"

#include <gtest/gtest.h>

namespace vigilon {
namespace {

using test::RecordingHost;
using test::TcpServer;
using R = HttpReplyReader;

TEST(HttpReply, judgesTheStatusLineAsSoonAsItCanAndNoSooner)
{
    using V = HttpReplyVerdict;
    const HttpStatusRule any, ok = HttpStatusRule::successOrRedirect();
    const FailureReason notHttp = FailureReason::httpStatus(-1);
    struct Case {
        const char *bytes;
        const HttpStatusRule &rule;
        bool ended;
        V::Outcome outcome;
        FailureReason reason = {};
    } const cases[] = {
        // Any reply at all, HTTP or not; none at all is no web server.
        {"SSH-2.0-OpenSSH_9.2\r\n", any, false, V::Alive},
        {"H", any, false, V::Alive},
        {"", any, false, V::NeedMore},
        {"", ok, true, V::Failed, FailureReason::of(FailureKind::ClosedBeforeReply)},
        {"HTTP/1.1 204 No Content\r\n", ok, false, V::Alive},
        {"HTTP/1.0 302 Found\r\n", ok, false, V::Alive},
        {"HTTP/1.1 503 Service Unavailable\r\n", ok, false, V::Failed, FailureReason::httpStatus(503)},
        {"HTTP/1.1 404\r\n", ok, false, V::Failed, FailureReason::httpStatus(404)},
        {"HTTP/1.1 200\n", ok, false, V::Alive},
        {"HTTP/2 200 \r\n", ok, false, V::Alive},
        // The line so far could still be one: read on, unless nothing more comes.
        {"HTT", ok, false, V::NeedMore},
        {"HTTP/1.1 2", ok, false, V::NeedMore},
        {"HTTP/1.1 200", ok, false, V::NeedMore},
        {"HTTP/1.1 200", ok, true, V::Alive},
        {"HTTP/1.1 2", ok, true, V::Failed, notHttp},
        {"HTT", ok, true, V::Failed, notHttp},
        // Not HTTP, however little came.
        {"SSH-2.0-OpenSSH_9.2\r\n", ok, false, V::Failed, notHttp},
        {"http/1.1 200 OK\r\n", ok, false, V::Failed, notHttp},
        {"HTTP/1.1 2000 OK\r\n", ok, false, V::Failed, notHttp},
        {"HTTP/1.1 20x OK\r\n", ok, false, V::Failed, notHttp},
        {"HTTP/1.1  200 OK\r\n", ok, false, V::Failed, notHttp},
        {"HTTP/1.1 099 Odd\r\n", ok, false, V::Failed, notHttp},
        {"HTTP/x 200 OK\r\n", ok, false, V::Failed, notHttp},
        {"\r\nHTTP/1.1 200 OK\r\n", ok, false, V::Failed, notHttp},
        // Interim replies: the final one after them says; if none comes,
        // the interim one is all there is.
        {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n", ok, false, V::Alive},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 500 Internal Server Error\r\n", ok, false, V::Failed,
         FailureReason::httpStatus(500)},
        {"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n", ok, false, V::NeedMore},
        {"HTTP/1.1 103 Early Hints\r\n\r\n", ok, false, V::NeedMore},
        {"HTTP/1.1 103 Early Hints\r\n\r\n", ok, true, V::Failed, FailureReason::httpStatus(103)},
        {"HTTP/1.1 101 Switching Protocols\r\n\r\n", ok, false, V::Failed, FailureReason::httpStatus(101)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " ended " << c.ended << " " << c.rule.text());
        const V verdict = judgeHttpReply(c.bytes, c.rule, c.ended);
        EXPECT_EQ(verdict.outcome, c.outcome);
        EXPECT_EQ(verdict.reason, c.reason);
    }
    EXPECT_EQ(judgeHttpReply("HTTP/1.1 301 Moved\r\n", ok, false).status, 301);
}

// Each reply fed whole and then a byte at a time: the same outcome.
TEST(HttpReplyReader, framesTheBodyByLengthChunksOrCloseWhereverTheBytesBreak)
{
    struct Case {
        const char *name;
        std::string reply;
        bool head;
        bool closes; // the server closes after it
        R::State state;
        int status;
        std::string body;
        bool cut = false;
    } const cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, false, R::Complete, 200, "hello"},
        {"chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5;ext=1\r\nhello\r\n6\r\n world\r\n"
                   "A\r\n0123456789\r\n0\r\nX-Trailer: y\r\n\r\n",
         false, false, R::Complete, 200, "hello world0123456789"},
        {"bare LF", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n3\nabc\n0\n\n", false, false, R::Complete, 200, "abc"},
        {"close", "HTTP/1.0 200 OK\r\nServer: x\r\n\r\nup\r\n\r\nend", false, true, R::Complete, 200, "up\r\n\r\nend"},
        {"interim", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\nno", false, false,
         R::Complete, 404, "no"},
        {"no content", "HTTP/1.1 204 No Content\r\nContent-Length: 9\r\n\r\n", false, false, R::Complete, 204, ""},
        {"head", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true, false, R::Complete, 200, ""},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\npart", false, true, R::Complete, 200, "part"},
        {"length over limit", "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n0123456789abcdefghijklmnopqrst", false,
         false, R::Complete, 200, "0123456789abcdefghijklmn", true},
        {"chunks over limit", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n0123456789abcdef\r\n"
                              "10\r\nghijklmnopqrstuv\r\n",
         false, false, R::Complete, 200, "0123456789abcdefghijklmn", true},
        {"bad size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, false, R::Broken, 200, ""},
        {"no CRLF after data", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabX\r\n", false, false,
         R::Broken, 200, "ab"},
        {"two lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc", false, false, R::Broken,
         200, ""},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2\r\n", false, true, R::Broken, -1, ""},
        {"header cut short", "HTTP/1.1 200 OK\r\nContent-", false, true, R::Broken, -1, ""},
    };
    for (const Case &c : cases) {
        for (const bool byBytes : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byBytes ? " by bytes" : " whole"));
            R reader(c.head, 24);
            R::State state = R::More;
            if (byBytes) {
                for (std::size_t i = 0; i < c.reply.size() && state == R::More; ++i)
                    state = reader.take(std::string_view(c.reply).substr(i, 1));
            } else {
                state = reader.take(c.reply);
            }
            if (state == R::More && c.closes)
                state = reader.end();
            EXPECT_EQ(state, c.state);
            EXPECT_EQ(reader.status(), c.status);
            EXPECT_EQ(reader.body(), c.body);
            EXPECT_EQ(reader.cut(), c.cut);
        }
    }
}

TEST(HttpRedirect, locationsResolveAgainstTheUrlTheyCameFrom)
{
    const HttpTarget from{false, "web.example", 8080, "/app/page?x=1", "web.example:8080"};
    struct Case {
        const char *location;
        bool ok;
        bool https = false;
        const char *host = "";
        std::uint32_t port = 0;
        const char *path = "";
        const char *authority = "";
    } const cases[] = {
        {"https://secure.example/login?next=%2F", true, true, "secure.example", 443, "/login?next=%2F", "secure.example"},
        {"HTTP://other.example:81", true, false, "other.example", 81, "/", "other.example:81"},
        {"http://[::1]:8443/six#top", true, false, "::1", 8443, "/six", "[::1]:8443"},
        {"http://user@[::1]/", true, false, "::1", 80, "/", "[::1]"},
        {"//cdn.example/a", true, false, "cdn.example", 80, "/a", "cdn.example"},
        {"/root", true, false, "web.example", 8080, "/root", "web.example:8080"},
        {"next?y=2", true, false, "web.example", 8080, "/app/next?y=2", "web.example:8080"},
        {"?y=2", true, false, "web.example", 8080, "/app/page?y=2", "web.example:8080"},
        {"  /trimmed  ", true, false, "web.example", 8080, "/trimmed", "web.example:8080"},
        {"ftp://files.example/", false},
        {"mailto:someone@example", false},
        {"http:/one-slash", false},
        {"http://", false},
        {"http://host:0/", false},
        {"http://host:65536/", false},
        {"http://host:8x/", false},
        {"/with space", false},
        {"/a\r\nSet-Cookie: x", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location);
        const std::optional<HttpTarget> next = resolveLocation(from, c.location);
        ASSERT_EQ(next.has_value(), c.ok);
        if (!next)
            continue;
        EXPECT_EQ(next->https, c.https);
        EXPECT_EQ(next->host, c.host);
        EXPECT_EQ(next->port, c.port);
        EXPECT_EQ(next->path, c.path);
        EXPECT_EQ(next->authority, c.authority);
    }
}

TEST(HttpRequestText, sendsWhatTheEntrySaysAndThePlainRequestAsEver)
{
    HttpRequest request;
    EXPECT_EQ(httpRequestText(request, MethodHead, "web.example", "/"), CHttpProbe::requestText("web.example"));
    request.headers = "Accept: text/html\r\nX-Token:  t1 ";
    request.body = "a=1&b=2";
    EXPECT_EQ(httpRequestText(request, MethodGet, "[::1]:8080", "/s?q=1"),
              "GET /s?q=1 HTTP/1.1\r\nHost:[::1]:8080\r\nAccept: text/html\r\nX-Token: t1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(httpRequestText(request, MethodPost, "h", "/form"),
              "POST /form HTTP/1.1\r\nHost:h\r\nAccept: text/html\r\nX-Token: t1\r\nConnection: close\r\n"
              "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n\r\na=1&b=2");
}

// One check of an entry against a server on loopback, to its single report.
struct Checked {
    ProbeResult result = ProbeResult::Failed;
    std::string reason;
    std::uint64_t micros = 0;
    int done = 0;
};

Checked checkHttp(std::uint16_t port, const HttpRequest &request, const char *statusRule = "any")
{
    RecordingHost host;
    MonitorPort entry;
    entry.protocol = Http;
    entry.request = request;
    entry.httpStatus = HttpStatusRule::fromText(statusRule);
    CHttpProbe probe(host);
    Checked out;
    EXPECT_EQ(host.start(probe, port, "127.0.0.1", entry), 1);
    EXPECT_TRUE(host.waitReports(1, 5000));
    host.loop.runFor(20);
    EXPECT_EQ(host.reports.size(), 1u);
    EXPECT_EQ(host.loop.timerCount(), 0u);
    EXPECT_EQ(host.loop.watchCount(), 0u);
    if (!host.reports.empty())
        out.result = host.reports[0].result;
    out.reason = reasonText(probe.failureReason());
    out.micros = entry.responseMicros;
    out.done = probe.done();
    return out;
}

HttpRequest get(const char *rule, const char *path = "/")
{
    HttpRequest request;
    request.method = MethodGet;
    request.path = path;
    request.contentRule = ContentRule::fromText(rule);
    return request;
}

// One server per reply, each checked under every rule by the real probe.
TEST(HttpProbe, aReplyOutsideTheRuleFailsWithItsStatusAndNoneWithinIt)
{
    struct Reply {
        TcpServer::Behaviour behaviour;
        const char *text;
    } const replies[] = {
        {TcpServer::Answer, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"},
        {TcpServer::Answer, "HTTP/1.1 301 Moved Permanently\r\nLocation: /a\r\n\r\n"},
        {TcpServer::Answer, "HTTP/1.1 404 Not Found\r\n\r\n"},
        {TcpServer::Answer, "HTTP/1.0 500 Internal Server Error\r\n\r\n"},
        {TcpServer::Answer, "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 5\r\n\r\n"},
        {TcpServer::Answer, "220 mail.example ESMTP ready\r\n"},
        // A status line in pieces, the rest 50 ms after its first bytes: under
        // a rule, read to its end and timed from its last piece.
        {TcpServer::AnswerInTwo, "HTTP/1.1 503 Service Unavailable\r\n\r\n"},
    };
    // The reason for each reply under each rule; empty: alive.
    const char *const rules[] = {"any", "2xx-3xx", "200,404", "5xx"};
    const std::vector<std::vector<std::string>> expected = {
        {"", "", "", "HTTP 200 OK"},
        {"", "", "HTTP 301 Moved Permanently", "HTTP 301 Moved Permanently"},
        {"", "HTTP 404 Not Found", "", "HTTP 404 Not Found"},
        {"", "HTTP 500 Internal Server Error", "HTTP 500 Internal Server Error", ""},
        {"", "HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable", ""},
        {"", "not an HTTP reply", "not an HTTP reply", "not an HTTP reply"},
        {"", "HTTP 503 Service Unavailable", "HTTP 503 Service Unavailable", ""},
    };
    for (std::size_t r = 0; r < std::size(replies); ++r) {
        TcpServer server(replies[r].behaviour, 0, replies[r].text);
        for (std::size_t k = 0; k < std::size(rules); ++k) {
            SCOPED_TRACE(std::string(replies[r].text) + " under " + rules[k]);
            const Checked out = checkHttp(server.port(), HttpRequest{}, rules[k]);
            const bool alive = expected[r][k].empty();
            EXPECT_EQ(out.result, alive ? ProbeResult::Answered : ProbeResult::Failed);
            EXPECT_EQ(out.reason, expected[r][k]);
            EXPECT_TRUE(alive || out.micros == 0u);
            if (alive && !HttpStatusRule::fromText(rules[k]).anyReply() && replies[r].behaviour == TcpServer::AnswerInTwo) {
                EXPECT_GE(out.micros, 50000u);
            }
            EXPECT_EQ(out.done, 1);
        }
    }
}

TEST(HttpRequestProbe, judgesThePageByItsRuleWhateverItsFraming)
{
    const std::string page = "<html><title>Welcome</title><p>build 1234, all ok</p></html>";
    std::string chunked;
    for (std::size_t at = 0; at < page.size(); at += 7) {
        const std::string piece = page.substr(at, 7);
        chunked += std::to_string(piece.size()) + "\r\n" + piece + "\r\n";
    }
    TcpServer byLength(TcpServer::AnswerAndClose, 0,
                       "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(page.size()) + "\r\n\r\n" + page);
    TcpServer byChunks(TcpServer::AnswerAndClose, 0,
                       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked + "0\r\n\r\n");
    TcpServer byClose(TcpServer::AnswerAndClose, 0, "HTTP/1.0 200 OK\r\n\r\n" + page);
    // The body of an error page holds the text, but the status decides first.
    TcpServer failing(TcpServer::AnswerAndClose, 0, "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 7\r\n\r\nWelcome");
    // Each kind of rule's passing texts: ContentRule.readsEachFormAndJudgesBodiesByteForByte.
    struct Case {
        const char *rule;
        const char *reason; // empty: alive
    } const cases[] = {
        {"", ""},
        {"contains:Welcome", ""},
        {"contains:Goodbye", "text not found (contains:Goodbye)"},
        {"lacks:all ok", "text found (lacks:all ok)"},
        {"regex:build [a-z]+", "no match (regex:build [a-z]+)"},
    };
    for (const TcpServer *server : {&byLength, &byChunks, &byClose}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(server->port()) + " " + c.rule);
            const Checked out = checkHttp(server->port(), get(c.rule));
            EXPECT_EQ(out.result, *c.reason ? ProbeResult::Failed : ProbeResult::Answered);
            EXPECT_EQ(out.reason, c.reason);
            EXPECT_EQ(out.micros > 0, !*c.reason);
        }
    }
    EXPECT_EQ(checkHttp(failing.port(), get("contains:Welcome"), "2xx-3xx").reason, "HTTP 503 Service Unavailable");
    EXPECT_EQ(checkHttp(failing.port(), get("contains:Welcome"), "any").reason, "");
}

TEST(HttpRequestProbe, sendsItsMethodPathHeadersAndBody)
{
    TcpServer server(TcpServer::AnswerAndClose, 0, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    HttpRequest request = get("contains:ok", "/api/v1/health?deep=1");
    request.method = MethodPost;
    // A content type given in any letter case takes the place of the form's.
    request.headers = "Authorization: Bearer abc\ncontent-type: application/json";
    request.body = "{\"check\":1}";
    EXPECT_EQ(checkHttp(server.port(), request).result, ProbeResult::Answered);
    EXPECT_EQ(server.firstRequest(),
              "POST /api/v1/health?deep=1 HTTP/1.1\r\nHost:127.0.0.1:" + std::to_string(server.port()) +
                  "\r\nAuthorization: Bearer abc\r\ncontent-type: application/json\r\nConnection: close\r\n"
                  "Content-Length: 11\r\n\r\n{\"check\":1}");

    // A HEAD with its own path and headers is judged as the plain one.
    TcpServer plain(TcpServer::Answer, 0, "HTTP/1.1 204 No Content\r\n\r\n");
    HttpRequest head;
    head.path = "/ping";
    head.headers = "X-Probe: 1";
    EXPECT_EQ(checkHttp(plain.port(), head, "2xx").result, ProbeResult::Answered);
    EXPECT_EQ(plain.firstRequest(), "HEAD /ping HTTP/1.1\r\nHost:127.0.0.1\r\nX-Probe: 1\r\n\r\n");
}

TEST(HttpRequestProbe, aRuleThatTheFirstMebibyteCannotDecideFailsAsBodyTooLarge)
{
    const std::string big(kBodyLimit + 4096, 'x');
    TcpServer startsRight(TcpServer::AnswerAndClose, 0,
                          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(big.size() + 6) + "\r\n\r\nneedle" + big);
    TcpServer endsRight(TcpServer::AnswerAndClose, 0, "HTTP/1.0 200 OK\r\n\r\n" + big + "needle");
    EXPECT_EQ(checkHttp(startsRight.port(), get("contains:needle")).reason, "");
    EXPECT_EQ(checkHttp(startsRight.port(), get("lacks:needle")).reason, "text found (lacks:needle)");
    EXPECT_EQ(checkHttp(endsRight.port(), get("contains:needle")).reason, "body too large (contains:needle)");
    EXPECT_EQ(checkHttp(endsRight.port(), get("regex:need+le")).reason, "body too large (regex:need+le)");
    // Without a rule the status alone decides, whatever the size.
    EXPECT_EQ(checkHttp(endsRight.port(), get("")).reason, "");
}

// A chain of servers, each redirecting to the next; the last answers.
class Chain {
public:
    // hops redirects; status: the redirects' code; final: the last reply.
    Chain(int hops, int status, const std::string &final)
    {
        servers_.push_back(std::make_unique<TcpServer>(TcpServer::AnswerAndClose, 0, final));
        for (int i = 0; i < hops; ++i) {
            const std::string next = (i % 2 == 0 ? "http://127.0.0.1:" : "//127.0.0.1:") +
                                     std::to_string(servers_.back()->port()) + "/hop";
            servers_.push_back(std::make_unique<TcpServer>(
                TcpServer::AnswerAndClose, 0,
                "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + next + "\r\nContent-Length: 0\r\n\r\n"));
        }
    }
    std::uint16_t port() const { return servers_.back()->port(); }
    TcpServer &last() { return *servers_.front(); }

private:
    std::vector<std::unique_ptr<TcpServer>> servers_;
};

TEST(HttpRequestProbe, followsUpToFiveRedirectsWhereAskedAndJudgesWhereTheyEnd)
{
    const std::string page = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nWelcome";
    Chain five(5, 302, page), six(6, 301, page);
    HttpRequest follow = get("contains:Welcome");
    follow.followRedirects = true;
    EXPECT_EQ(checkHttp(five.port(), follow).reason, "");
    EXPECT_EQ(five.last().firstRequest().substr(0, 13), "GET /hop HTTP");
    EXPECT_EQ(checkHttp(six.port(), follow).reason.substr(0, 20), "too many redirects (");

    // Not followed: the redirect's own status is judged, and it has no
    // page to judge.
    HttpRequest stay = get("");
    EXPECT_EQ(checkHttp(five.port(), stay, "2xx-3xx").reason, "");
    EXPECT_EQ(checkHttp(five.port(), stay, "200").reason, "HTTP 302 Found");

    // A redirect to itself goes round until the count runs out; HEAD
    // follows too, and 303 turns a POST into a GET.
    const std::uint16_t loopPort = test::closedTcpPort();
    TcpServer loop(TcpServer::AnswerAndClose, 0, "HTTP/1.1 307 Again\r\nLocation: /again\r\n\r\n", "127.0.0.1", loopPort);
    EXPECT_EQ(checkHttp(loopPort, follow).reason, "too many redirects (/again)");
    HttpRequest head;
    head.followRedirects = true;
    EXPECT_EQ(checkHttp(five.port(), head, "200").reason, "");
    Chain seeOther(1, 303, page);
    HttpRequest post = follow;
    post.method = MethodPost;
    post.body = "x=1";
    EXPECT_EQ(checkHttp(seeOther.port(), post).reason, "");
    EXPECT_EQ(seeOther.last().firstRequest().substr(0, 9), "GET /hop ");

    // Where a redirect points cannot be reached, or nowhere usable.
    const test::RefusedPort refused;
    const std::uint16_t closed = refused.port();
    TcpServer nowhere(TcpServer::AnswerAndClose, 0,
                      "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(closed) + "/\r\n\r\n");
    TcpServer badLocation(TcpServer::AnswerAndClose, 0, "HTTP/1.1 302 Found\r\nLocation: gopher://x/\r\n\r\n");
    EXPECT_EQ(checkHttp(nowhere.port(), follow).reason, "refused");
    EXPECT_EQ(checkHttp(badLocation.port(), follow).reason, "redirect to an unusable location (gopher://x/)");
}

// Basic authentication against a server that demands it, for the HEAD
// judged by its first bytes and for a GET: the right credentials pass;
// wrong ones fail as 401 even where the status rule takes any reply; none
// fail where the rule asks for success. The password is in no reason.
TEST(HttpRequestProbe, sendsBasicCredentialsAndAWrongPasswordFailsAs401)
{
    const std::string granted = "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nWelcome";
    TcpServer server(TcpServer::AnswerAndClose, 0, granted);
    server.requireAuthorization("Basic d2F0Y2g6cGE6c3Mgd8O2cmQ=");
    struct Case {
        const char *user, *password, *statusRule, *reason;
        int only = 0; // 1: HEAD only, 2: GET only
    } const cases[] = {
        {"watch", "pa:ss w\xc3\xb6rd", "any", ""},
        {"watch", "pa:ss w\xc3\xb6rd", "2xx", ""},
        {"watch", "wrong", "any", "HTTP 401 Unauthorized"},
        {"watch", "wrong", "200,401", "HTTP 401 Unauthorized"},
        {"watch", "", "2xx-3xx", "HTTP 401 Unauthorized"},
        {"", "", "2xx-3xx", "HTTP 401 Unauthorized"},
        // Without credentials nothing is asked of a 401 beyond the rule;
        // its page is judged as any other.
        {"", "", "any", "", 1},
        {"", "", "any", "text not found (contains:Welcome)", 2},
    };
    for (const bool head : {true, false}) {
        for (const Case &c : cases) {
            if (c.only == (head ? 2 : 1))
                continue;
            SCOPED_TRACE(std::string(head ? "HEAD " : "GET ") + c.password + " " + c.statusRule);
            HttpRequest request = head ? HttpRequest{} : get("contains:Welcome");
            request.user = c.user;
            request.password = c.password;
            const Checked out = checkHttp(server.port(), request, c.statusRule);
            EXPECT_EQ(out.result, *c.reason ? ProbeResult::Failed : ProbeResult::Answered);
            EXPECT_EQ(out.reason, c.reason);
        }
    }

    // Credentials go with a redirect on the same server, never to another.
    TcpServer other(TcpServer::AnswerAndClose, 0, granted);
    TcpServer away(TcpServer::AnswerAndClose, 0,
                   "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(other.port()) + "/\r\n\r\n");
    away.requireAuthorization("Basic d2F0Y2g6cGE6c3Mgd8O2cmQ=");
    HttpRequest follow = get("contains:Welcome");
    follow.followRedirects = true;
    follow.user = "watch";
    follow.password = "pa:ss w\xc3\xb6rd";
    EXPECT_EQ(checkHttp(away.port(), follow).reason, "");
    EXPECT_NE(away.firstRequest().find("\r\nAuthorization: Basic d2F0Y2g6cGE6c3Mgd8O2cmQ=\r\n"), std::string::npos);
    EXPECT_EQ(other.firstRequest().find("Authorization"), std::string::npos);
}

// An entry deleted while the check follows a redirect: neither the probe
// nor the one it handed on to reports or touches it again.
TEST(HttpRequestProbe, anEntryLetGoDuringARedirectIsNeverTouchedAgain)
{
    TcpServer silent(TcpServer::Silent);
    TcpServer redirect(TcpServer::AnswerAndClose, 0,
                       "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:" + std::to_string(silent.port()) + "/\r\n\r\n");
    RecordingHost host;
    auto entry = std::make_unique<MonitorPort>();
    entry->request = get("contains:x");
    entry->request.followRedirects = true;
    CHttpProbe probe(host);
    ASSERT_EQ(host.start(probe, redirect.port(), "127.0.0.1", *entry), 1);
    // The redirect is followed once the first connection is let go.
    ASSERT_TRUE(host.loop.runUntil([&] { return probe.socketHandle() < 0; }, 3000));
    ASSERT_TRUE(host.reports.empty());
    probe.detachEntry();
    entry.reset();
    host.loop.runUntil([&] { return probe.done() != 0; }, 5000);
    EXPECT_EQ(probe.done(), 2);
    EXPECT_TRUE(host.reports.empty());
    EXPECT_EQ(host.loop.timerCount(), 0u);
}

} // namespace
} // namespace vigilon
