// SPDX-License-Identifier: MIT
// Channel URLs: the kind each says, what a mail URL gives the client, and
// what may be shown of them; and the messages of a round's changes as each
// kind of channel takes them, with entry names that try to break out of
// their place.
#include "base/Base64.h"
#include "channels/ChannelAddress.h"
#include "channels/ChannelMessage.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vigilon::channels {
namespace {

TEST(ChannelAddress, webhookKindsPostToTheUrlWithoutTheirPrefix)
{
    const struct {
        const char *url;
        ChannelKind kind;
        const char *posted;
    } cases[] = {
        {"https://hooks.example/in?token=1", ChannelKind::Json, "https://hooks.example/in?token=1"},
        {"http://127.0.0.1:8080/x", ChannelKind::Json, "http://127.0.0.1:8080/x"},
        {"ntfy+https://ntfy.example/alerts", ChannelKind::Ntfy, "https://ntfy.example/alerts"},
        {"NTFY+HTTP://[::1]:81/t", ChannelKind::Ntfy, "HTTP://[::1]:81/t"},
        {"slack+https://chat.example/hooks/abc", ChannelKind::Slack, "https://chat.example/hooks/abc"},
    };
    for (const auto &c : cases) {
        const ChannelAddress address = parseChannelAddress(c.url);
        EXPECT_EQ(address.kind, c.kind) << c.url << ": " << address.error;
        EXPECT_EQ(address.url, c.posted) << c.url;
    }
    for (const char *bad : {"", "hooks.example/in", "ftp://host/x", "ntfy+https://host", "ntfy+https://host/",
                            "https://", "https://host:0/x", "https://host:65536/", "https://host:8o/",
                            "https://host/a b", "https://host/x\r\nX-Other: 1", "ntfy+ftp://host/t"})
        EXPECT_EQ(parseChannelAddress(bad).kind, ChannelKind::Invalid) << bad;
}

TEST(ChannelAddress, aChannelsOwnHeadersAreWholeLinesOrTheChannelIsNotUsed)
{
    ChannelAddress hook = parseChannelAddress("https://hooks.example/in");
    addChannelHeaders(hook, "Authorization: Bearer abc\r\n\nX-Team:  ops\n");
    ASSERT_EQ(hook.kind, ChannelKind::Json) << hook.error;
    EXPECT_EQ(hook.headers, (std::vector<std::string>{"Authorization: Bearer abc", "X-Team:  ops"}));
    for (const char *bad : {"no colon", ": empty name", "Bad Name: x", "X-A: one\rX-B: two", "X-A: \x01"}) {
        ChannelAddress address = parseChannelAddress("https://hooks.example/in");
        addChannelHeaders(address, bad);
        EXPECT_EQ(address.kind, ChannelKind::Invalid) << bad;
    }
    ChannelAddress mail = parseChannelAddress("smtp://mail.example?from=v@x.org&to=a@x.org");
    addChannelHeaders(mail, "X-A: b");
    EXPECT_EQ(mail.kind, ChannelKind::Invalid);
}

TEST(ChannelAddress, mailUrlsGiveServerLoginSenderRecipientsAndTls)
{
    ChannelAddress mail = parseChannelAddress(
        "smtp://ops%40example.org:p%3Ass%2Fw@mail.example?from=vigilon@example.org&to=a@example.org,%20b@example.org");
    ASSERT_EQ(mail.kind, ChannelKind::Email) << mail.error;
    EXPECT_EQ(mail.url, "smtp://mail.example:587");
    EXPECT_EQ(mail.tls, SmtpTls::StartTls);
    EXPECT_EQ(mail.user, "ops@example.org");
    EXPECT_EQ(mail.password, "p:ss/w");
    EXPECT_EQ(mail.from, "vigilon@example.org");
    EXPECT_EQ(mail.to, (std::vector<std::string>{"a@example.org", "b@example.org"}));

    mail = parseChannelAddress("smtp://mail.example?from=v@x.org&to=a@x.org&tls=implicit");
    EXPECT_EQ(mail.url, "smtps://mail.example:465");
    EXPECT_EQ(mail.tls, SmtpTls::Implicit);
    mail = parseChannelAddress("smtp://127.0.0.1:2525?from=v@x.org&to=a@x.org&tls=none");
    EXPECT_EQ(mail.url, "smtp://127.0.0.1:2525");
    EXPECT_EQ(mail.tls, SmtpTls::None);
    EXPECT_TRUE(mail.user.empty());

    for (const char *bad : {"smtp://mail.example?to=a@x.org", "smtp://mail.example?from=v@x.org",
                            "smtp://mail.example?from=v@x.org&to=nobody", "smtp://?from=v@x.org&to=a@x.org",
                            "smtp://mail.example?from=v@x.org&to=a@x.org&tls=maybe",
                            "smtp://mail.example?from=v%0D%0Aevil@x.org&to=a@x.org",
                            "smtp://mail.example?from=v@x.org&to=a%0D%0ARCPT@x.org"})
        EXPECT_EQ(parseChannelAddress(bad).kind, ChannelKind::Invalid) << bad;
}

TEST(ChannelAddress, shownUrlsKeepTheServerAndHideEveryPasswordAndToken)
{
    const struct {
        const char *url;
        const char *shown;
    } cases[] = {
        {"smtp://ops:secret@mail.example:587?from=v@x.org&to=a@x.org&tls=starttls",
         "smtp://ops:****@mail.example:587?from=v@x.org&to=a@x.org&tls=starttls"},
        {"slack+https://chat.example/services/T00/B00/XXXXsecret", "slack+https://chat.example/services/****/****/****"},
        {"https://user:pw@hooks.example/in?token=abc&x=1#frag", "https://user:****@hooks.example/in?token=****&x=****"},
        {"ntfy+https://ntfy.example/alerts", "ntfy+https://ntfy.example/alerts"},
        {"https://hooks.example", "https://hooks.example"},
        {"not a url secret", "****"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskedChannelUrl(c.url), c.shown) << c.url;
}

// 2026-12-09 05:00:00 UTC.
constexpr std::int64_t kNow = 1796792400;

std::vector<ChannelEvent> round()
{
    ChannelEvent down;
    down.event = EventKind::Down;
    down.name = "web <!channel> & \"front\"\r\nX-Injected: 1";
    down.host = "203.0.113.7";
    down.port = 443;
    down.kind = "https";
    down.reason = "connection refused";
    down.reasonShown = "接続が拒否されました";
    down.errorCount = 3;
    down.certDays = 12;
    down.outageStart = kNow - 90;
    down.outageSeconds = 90;
    ChannelEvent up;
    up.event = EventKind::Up;
    up.name = "データベース";
    up.host = "::1";
    up.port = 5432;
    up.kind = "tcp";
    up.errorCount = 0;
    up.outageStart = kNow - 8100;
    up.outageSeconds = 8100;
    return {down, up};
}

std::string decodedWords(const std::string &header)
{
    // Encoded words (=?UTF-8?B?...?=) one after another.
    std::string out;
    std::size_t at = 0;
    while ((at = header.find("=?UTF-8?B?", at)) != std::string::npos) {
        const std::size_t end = header.find("?=", at + 10);
        std::vector<std::uint8_t> bytes;
        EXPECT_TRUE(base64Decode(header.substr(at + 10, end - at - 10), bytes));
        out.append(bytes.begin(), bytes.end());
        at = end + 2;
    }
    return out;
}

TEST(ChannelMessage, theJsonDocumentNamesTheFirstChangeAndListsThemAll)
{
    const Message message = composeMessage(parseChannelAddress("https://hooks.example/in"), round(), kNow,
                                           Language::English);
    EXPECT_EQ(message.headers, std::vector<std::string>{"Content-Type: application/json"});
    const nlohmann::json document = nlohmann::json::parse(message.body);
    EXPECT_EQ(document["time"], "2026-12-09T05:00:00Z");
    EXPECT_EQ(document["name"], round()[0].name);
    EXPECT_EQ(document["event"], "down");
    ASSERT_EQ(document["changes"].size(), 2u);
    const auto expectFields = [](const nlohmann::json &change, const nlohmann::json &fields) {
        for (const auto &[key, value] : fields.items())
            EXPECT_EQ(change.contains(key) ? change.at(key) : nlohmann::json("<missing>"), value) << key;
    };
    expectFields(document["changes"][0],
                 {{"host", "203.0.113.7"}, {"port", 443}, {"kind", "https"}, {"state", "down"}, {"previous_state", "up"},
                  {"reason", "connection refused"}, {"error_count", 3}, {"certificate_days", 12},
                  {"outage_start", "2026-12-09T04:58:30Z"}, {"outage_seconds", 90}});
    expectFields(document["changes"][1], {{"name", "データベース"}, {"state", "up"}, {"previous_state", "down"},
                                          {"certificate_days", nullptr}, {"outage_seconds", 8100}});
}

TEST(ChannelMessage, ntfyAndChatMessagesKeepEntryNamesOutOfHeadersAndMarkup)
{
    const Message ntfy = composeMessage(parseChannelAddress("ntfy+https://ntfy.example/alerts"), round(), kNow,
                                        Language::English);
    for (const std::string &header : ntfy.headers) {
        EXPECT_EQ(header.find_first_of("\r\n"), std::string::npos) << header;
        for (const char c : header)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << header;
    }
    EXPECT_NE(std::find(ntfy.headers.begin(), ntfy.headers.end(), "Priority: high"), ntfy.headers.end());
    EXPECT_NE(std::find(ntfy.headers.begin(), ntfy.headers.end(), "Title: 2 entries changed"), ntfy.headers.end());
    EXPECT_NE(ntfy.body.find("answers again after 2 h 15 min down"), std::string::npos) << ntfy.body;

    // One entry: its name is the title, encoded since it holds a line break.
    std::vector<ChannelEvent> one = {round()[0]};
    const Message alone = composeMessage(parseChannelAddress("ntfy+https://ntfy.example/alerts"), one, kNow,
                                         Language::English);
    const auto title = std::find_if(alone.headers.begin(), alone.headers.end(),
                                    [](const std::string &h) { return h.rfind("Title: ", 0) == 0; });
    ASSERT_NE(title, alone.headers.end());
    EXPECT_EQ(decodedWords(*title), one[0].name + " is down");

    const Message chat = composeMessage(parseChannelAddress("slack+https://chat.example/hooks/x"), round(), kNow,
                                        Language::English);
    const std::string text = nlohmann::json::parse(chat.body)["text"];
    EXPECT_EQ(text.find('<'), std::string::npos) << text;
    EXPECT_NE(text.find("web &lt;!channel&gt; &amp; \"front\""), std::string::npos) << text;
}

TEST(ChannelMessage, mailIsInTheInterfacesLanguageWithEncodedSubjectAndBody)
{
    const ChannelAddress address =
        parseChannelAddress("smtp://mail.example?from=vigilon@example.org&to=a@example.org,b@example.org");
    const Message mail = composeMessage(address, {round()[1]}, kNow, Language::Japanese);
    const std::string &text = mail.body;
    const std::size_t split = text.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos);
    const std::string head = text.substr(0, split + 2), body = text.substr(split + 4);
    EXPECT_NE(head.find("Date: Wed, 09 Dec 2026 05:00:00 +0000\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("From: vigilon@example.org\r\n"), std::string::npos);
    EXPECT_NE(head.find("To: a@example.org, b@example.org\r\n"), std::string::npos);
    const std::size_t subject = head.find("Subject: ");
    ASSERT_NE(subject, std::string::npos);
    EXPECT_EQ(decodedWords(head.substr(subject, head.find("\r\n", subject) - subject)),
              "データベース が再び応答しています");
    std::string encoded;
    for (const char c : body)
        if (c != '\r' && c != '\n')
            encoded += c;
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(base64Decode(encoded, bytes));
    const std::string decoded(bytes.begin(), bytes.end());
    EXPECT_NE(decoded.find("データベース ([::1]:5432) が再び応答しています (停止時間 2 時間 15 分)"), std::string::npos)
        << decoded;
    EXPECT_NE(decoded.find("停止開始: 2026-12-09 02:45:00 UTC"), std::string::npos) << decoded;
    for (std::size_t line = 0; line < body.size();) {
        const std::size_t end = body.find("\r\n", line);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - line, 76u);
        line = end + 2;
    }
}

TEST(ChannelMessage, outageLengthsReadAsPeopleSayThem)
{
    EXPECT_EQ(outageLength(40, Language::English), "40 s");
    EXPECT_EQ(outageLength(179, Language::English), "2 min");
    EXPECT_EQ(outageLength(8100, Language::English), "2 h 15 min");
    EXPECT_EQ(outageLength(3 * 86400 + 3600, Language::English), "3 d 1 h 0 min");
    EXPECT_EQ(outageLength(8100, Language::Japanese), "2 時間 15 分");
}

} // namespace
} // namespace vigilon::channels
