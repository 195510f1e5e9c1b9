// SPDX-License-Identifier: MIT
// Channel URLs: the kind each says, what a mail URL gives the client, and
// what may be shown of them.
#include "channels/ChannelAddress.h"

#include <gtest/gtest.h>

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

} // namespace
} // namespace vigilon::channels
