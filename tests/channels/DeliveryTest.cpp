// SPDX-License-Identifier: MIT
// Messages sent with the real client library to receivers the tests start:
// good ones, hostile ones, a mail server with STARTTLS and a login, and an
// outbox that outlives the sender.
#include "channels/Delivery.h"
#include "tests/support/ChannelReceivers.h"
#include "tests/support/Network.h"
#include "tests/support/TlsServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>

namespace vigilon::channels {
namespace {

using test::ChannelReceiver;
using test::waitUntil;

// The test's certificates: a trusted authority (SSL_CERT_FILE) with a
// certificate for localhost, and one nobody signed.
struct Certificates : ::testing::Environment {
    void SetUp() override
    {
        test::TestPki pki;
        write(pki.named("good"), "good");
        write(pki.named("selfsigned"), "untrusted");
        pki.writeCa(dir / "ca.pem");
        setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
        unsetenv("SSL_CERT_DIR");
    }
    void write(const test::Pem &pem, const std::string &name)
    {
        test::writeFile(dir / (name + ".crt"), pem.certificate);
        test::writeFile(dir / (name + ".key"), pem.key);
    }
    std::vector<std::string> tls(const std::string &name) const
    {
        return {"--cert", dir / (name + ".crt"), "--key", dir / (name + ".key")};
    }
    test::TempDir dir;
};
Certificates *certificates = static_cast<Certificates *>(::testing::AddGlobalTestEnvironment(new Certificates));

// An outbox in memory, shared by the senders of one test.
class MemoryOutbox final : public Outbox {
public:
    bool add(OutboxItem &item) override
    {
        std::lock_guard lock(mutex);
        item.id = ++last;
        items[item.id] = item;
        return true;
    }
    void update(const OutboxItem &item) override
    {
        std::lock_guard lock(mutex);
        items[item.id] = item;
    }
    void remove(std::int64_t id) override
    {
        std::lock_guard lock(mutex);
        items.erase(id);
    }
    std::vector<OutboxItem> load() override
    {
        std::lock_guard lock(mutex);
        std::vector<OutboxItem> all;
        for (const auto &[id, item] : items)
            all.push_back(item);
        return all;
    }
    std::size_t size()
    {
        std::lock_guard lock(mutex);
        return items.size();
    }
    std::mutex mutex;
    std::map<std::int64_t, OutboxItem> items;
    std::int64_t last = 0;
};

Delivery::Target target(std::uint32_t index, const std::string &url)
{
    return {index, parseChannelAddress(url), channelKey(url)};
}

Message text(const std::string &body)
{
    return {{"Content-Type: text/plain"}, body};
}

std::string local(std::uint16_t port, const std::string &scheme = "http")
{
    return scheme + "://localhost:" + std::to_string(port) + "/in";
}

class DeliveryTest : public ::testing::Test {
protected:
    std::string record(const std::string &name) const { return dir_ / (name + ".jsonl"); }
    // Waits until every channel of indexes has tried at least once.
    static bool triedAll(const Delivery &delivery, const std::vector<std::uint32_t> &indexes, int timeoutMs)
    {
        return waitUntil(
            [&] {
                const auto states = delivery.states();
                for (const std::uint32_t c : indexes)
                    if (!states.count(c) || (!states.at(c).lastSuccess && !states.at(c).lastFailure))
                        return false;
                return true;
            },
            timeoutMs);
    }
    test::TempDir dir_;
};

TEST_F(DeliveryTest, eachMessageArrivesOnceInOrderAndTheChannelSaysWhen)
{
    ChannelReceiver receiver("http", "ok", record("ok"));
    ASSERT_TRUE(receiver.ok()) << receiver.said();
    MemoryOutbox outbox;
    Delivery delivery(&outbox);
    Delivery::Target withHeaders = target(0, local(receiver.port()));
    addChannelHeaders(withHeaders.address, "Authorization: Bearer s3cret");
    delivery.setChannels({withHeaders});
    for (int n = 1; n <= 5; ++n)
        delivery.send(0, text("message " + std::to_string(n)));
    ASSERT_TRUE(delivery.waitIdle(30000));
    const auto received = receiver.received();
    ASSERT_EQ(received.size(), 5u);
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(received[n - 1]["body"], "message " + std::to_string(n));
    EXPECT_EQ(received[0]["headers"]["Content-Type"], "text/plain");
    EXPECT_EQ(received[4]["headers"]["Authorization"], "Bearer s3cret");
    const ChannelState state = delivery.states().at(0);
    EXPECT_GT(state.lastSuccess, 0);
    EXPECT_EQ(state.failingSince, 0);
    EXPECT_EQ(state.lastError.kind, DeliveryFailure::None);
    EXPECT_EQ(outbox.size(), 0u);

    // A test message goes at once, outside the queue, and says the server's
    // answer; one to a channel that cannot take it says why.
    std::promise<std::pair<DeliveryFailure::Kind, std::string>> answered, refused;
    delivery.sendTest(0, text("test"), [&](const DeliveryFailure &failure, const std::string &answer) {
        answered.set_value({failure.kind, answer});
    });
    delivery.sendTest(9, text("test"), [&](const DeliveryFailure &failure, const std::string &) {
        refused.set_value({failure.kind, {}});
    });
    EXPECT_EQ(answered.get_future().get(), std::make_pair(DeliveryFailure::None, std::string("200 received")));
    EXPECT_EQ(refused.get_future().get().first, DeliveryFailure::Invalid);
    EXPECT_EQ(receiver.received().size(), 6u);
    EXPECT_EQ(outbox.size(), 0u);
}

TEST_F(DeliveryTest, hostileReceiversEachGiveTheirReasonWhileTheOthersDeliver)
{
    ChannelReceiver failing("http", "status500", record("500"));
    ChannelReceiver silent("http", "silent", record("silent"));
    ChannelReceiver trickle("http", "trickle", record("trickle"));
    ChannelReceiver untrusted("http", "ok", record("untrusted"), certificates->tls("untrusted"));
    ChannelReceiver trusted("http", "ok", record("trusted"), certificates->tls("good"));
    ChannelReceiver plain("http", "ok", record("plain"));
    for (ChannelReceiver *r : {&failing, &silent, &trickle, &untrusted, &trusted, &plain})
        ASSERT_TRUE(r->ok()) << r->said();
    MemoryOutbox outbox;
    DeliveryOptions options;
    options.connectTimeout = 3000;
    options.totalTimeout = 4000;
    options.firstRetry = 3600;
    Delivery delivery(&outbox, options);
    const test::RefusedPort refused;
    delivery.setChannels({target(0, local(refused.port())), target(1, local(failing.port())),
                          target(2, local(silent.port())), target(3, local(trickle.port())),
                          target(4, local(untrusted.port(), "https")), target(5, local(trusted.port(), "https")),
                          target(6, local(plain.port())), target(7, "gopher://localhost/x")});
    for (std::uint32_t c = 0; c < 8; ++c)
        delivery.send(c, text("to " + std::to_string(c)));
    ASSERT_TRUE(triedAll(delivery, {0, 1, 2, 3, 4, 5, 6, 7}, 60000));
    const auto states = delivery.states();
    EXPECT_EQ(states.at(0).lastError.kind, DeliveryFailure::Refused);
    EXPECT_EQ(states.at(1).lastError.kind, DeliveryFailure::Status);
    EXPECT_EQ(states.at(1).lastError.status, 500);
    EXPECT_EQ(states.at(2).lastError.kind, DeliveryFailure::Timeout);
    EXPECT_EQ(states.at(3).lastError.kind, DeliveryFailure::Timeout);
    EXPECT_EQ(states.at(4).lastError.kind, DeliveryFailure::Certificate) << states.at(4).lastError.detail;
    EXPECT_EQ(states.at(7).lastError.kind, DeliveryFailure::Invalid);
    for (const std::uint32_t c : {0u, 1u, 2u, 3u, 4u}) {
        EXPECT_EQ(states.at(c).lastSuccess, 0) << c;
        EXPECT_GT(states.at(c).failingSince, 0) << c;
        // Kept for the next try.
        EXPECT_EQ(states.at(c).waiting, 1u) << c;
    }
    // A success is the receiver's answer to what it took.
    for (const std::uint32_t c : {5u, 6u})
        EXPECT_GT(states.at(c).lastSuccess, 0) << c << ": " << failureText(states.at(c).lastError, Language::English);
    EXPECT_EQ(untrusted.received().size(), 0u);
    EXPECT_EQ(failureText(states.at(1).lastError, Language::English), "the server answered 500");
    EXPECT_EQ(failureText(states.at(0).lastError, Language::Japanese), "接続が拒否されました");
    EXPECT_EQ(outbox.size(), 5u);
}

TEST_F(DeliveryTest, aChannelMovedToAnotherIndexWhileSendingHearsHowItEnded)
{
    ChannelReceiver silent("http", "silent", record("moved"));
    ASSERT_TRUE(silent.ok()) << silent.said();
    DeliveryOptions options;
    options.totalTimeout = 1500;
    options.firstRetry = 3600;
    Delivery delivery(nullptr, options);
    delivery.setChannels({target(0, local(silent.port()))});
    delivery.send(0, text("held"));
    ASSERT_TRUE(waitUntil([&] { return !silent.received().empty(); }, 20000));
    delivery.setChannels({target(0, local(test::closedTcpPort())), target(1, local(silent.port()))});
    EXPECT_TRUE(waitUntil([&] { return delivery.states().at(1).lastError.kind == DeliveryFailure::Timeout; }, 20000));
    EXPECT_EQ(delivery.states().at(0).lastFailure, 0);
}

TEST_F(DeliveryTest, aFailedMessageIsTriedAgainAndTheOnesAfterItWaitTheirTurn)
{
    ChannelReceiver receiver("http", "ok", record("flaky"), {"--fail", "2"});
    ASSERT_TRUE(receiver.ok()) << receiver.said();
    DeliveryOptions options;
    options.firstRetry = 1;
    Delivery delivery(nullptr, options);
    delivery.setChannels({target(3, local(receiver.port()))});
    delivery.send(3, text("first"));
    delivery.send(3, text("second"));
    ASSERT_TRUE(delivery.waitIdle(30000));
    const auto received = receiver.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0]["body"], "first");
    EXPECT_EQ(received[1]["body"], "second");
    const ChannelState state = delivery.states().at(3);
    EXPECT_EQ(state.lastError.kind, DeliveryFailure::Status);
    EXPECT_EQ(state.lastError.status, 503);
    EXPECT_GE(state.lastSuccess, state.lastFailure);
    EXPECT_EQ(state.failingSince, 0);
}

TEST_F(DeliveryTest, waitingMessagesOutliveTheSenderAndGoOnceToTheirChannelOnly)
{
    test::RefusedPort refused;
    const std::uint16_t port = refused.port();
    const std::string url = local(port);
    MemoryOutbox outbox;
    {
        DeliveryOptions options;
        options.firstRetry = 3600;
        Delivery delivery(&outbox, options);
        delivery.setChannels({target(0, url), target(1, "https://gone.invalid/x")});
        delivery.send(0, text("kept"));
        ASSERT_TRUE(triedAll(delivery, {0}, 30000));
        // Handed over just before the sender goes: it is kept all the same.
        delivery.send(1, text("for a channel that goes"));
    }
    ASSERT_EQ(outbox.size(), 2u);
    refused.release();
    ChannelReceiver receiver("http", "ok", record("later"), {"--port", std::to_string(port)});
    ASSERT_TRUE(receiver.ok()) << receiver.said();
    {
        // The channel is now the second one, and the other channel is gone.
        Delivery delivery(&outbox);
        delivery.setChannels({target(0, "https://new.invalid/x"), target(1, url)});
        ASSERT_TRUE(delivery.waitIdle(30000));
        EXPECT_GT(delivery.states().at(1).lastSuccess, 0);
    }
    const auto received = receiver.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0]["body"], "kept");
    EXPECT_EQ(outbox.size(), 0u);
}

TEST_F(DeliveryTest, aMessageIsGivenUpOnceADayOld)
{
    std::atomic<std::int64_t> now{1796792400};
    DeliveryOptions options;
    options.now = [&] { return now.load(); };
    MemoryOutbox outbox;
    Delivery delivery(&outbox, options);
    const test::RefusedPort refused;
    delivery.setChannels({target(0, local(refused.port()))});
    delivery.send(0, text("never"));
    ASSERT_TRUE(triedAll(delivery, {0}, 30000));
    EXPECT_EQ(delivery.states().at(0).dropped, 0u);
    now += 12 * 3600;
    ASSERT_TRUE(waitUntil([&] { return outbox.load().front().attempts >= 2; }, 30000));
    EXPECT_EQ(delivery.states().at(0).dropped, 0u);
    now += 12 * 3600;
    ASSERT_TRUE(delivery.waitIdle(30000));
    EXPECT_EQ(delivery.states().at(0).dropped, 1u);
    EXPECT_EQ(outbox.size(), 0u);
}

TEST_F(DeliveryTest, mailGoesThroughStartTlsOrImplicitTlsWithALoginToEveryRecipient)
{
    std::vector<std::string> options = certificates->tls("good");
    options.insert(options.end(), {"--user", "ops", "--password", "s3:cr@t"});
    ChannelReceiver starttls("smtp", "", record("starttls"), options);
    options.push_back("--implicit");
    ChannelReceiver implicit("smtp", "", record("implicit"), options);
    ASSERT_TRUE(starttls.ok()) << starttls.said();
    ASSERT_TRUE(implicit.ok()) << implicit.said();
    const std::string query = "?from=vigilon@example.org&to=a@example.org,b@example.org";
    const std::string first = "smtp://ops:s3%3Acr%40t@localhost:" + std::to_string(starttls.port()) + query;
    const std::string second =
        "smtp://ops:s3%3Acr%40t@localhost:" + std::to_string(implicit.port()) + query + "&tls=implicit";
    const std::string wrong = "smtp://ops:nope@localhost:" + std::to_string(starttls.port()) + query;
    const std::string clear = "smtp://localhost:" + std::to_string(starttls.port()) + query + "&tls=none";
    DeliveryOptions sending;
    sending.firstRetry = 3600;
    Delivery delivery(nullptr, sending);
    delivery.setChannels({target(0, first), target(1, second), target(2, wrong), target(3, clear)});
    for (std::uint32_t c = 0; c < 4; ++c)
        delivery.send(c, composeTestMessage(parseChannelAddress(first), 1796792400, Language::English));
    ASSERT_TRUE(triedAll(delivery, {0, 1, 2, 3}, 60000));
    const auto states = delivery.states();
    EXPECT_GT(states.at(0).lastSuccess, 0) << failureText(states.at(0).lastError, Language::English);
    EXPECT_GT(states.at(1).lastSuccess, 0) << failureText(states.at(1).lastError, Language::English);
    EXPECT_EQ(states.at(2).lastError.kind, DeliveryFailure::Status);
    EXPECT_EQ(states.at(2).lastError.status, 535);
    // The server wants STARTTLS before anything else.
    EXPECT_EQ(states.at(3).lastSuccess, 0);
    for (ChannelReceiver *receiver : {&starttls, &implicit}) {
        const auto mails = receiver->received();
        ASSERT_EQ(mails.size(), 1u);
        EXPECT_EQ(mails[0]["from"], "vigilon@example.org");
        EXPECT_EQ(mails[0]["to"], (nlohmann::json{"a@example.org", "b@example.org"}));
        EXPECT_EQ(mails[0]["login"], true);
        EXPECT_NE(mails[0]["data"].get<std::string>().find("Subject: Vigilon test message"), std::string::npos);
    }
}

} // namespace
} // namespace vigilon::channels
