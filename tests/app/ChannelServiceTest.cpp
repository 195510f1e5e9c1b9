// SPDX-License-Identifier: MIT
// What the program's channels are sent of a run: each round's changes as
// one message per channel, narrowed by the entries' lists, recoveries and
// reminders where a channel asks for them, and one notice for a channel
// that has failed for an hour. The loop and its clock are the test's; the
// sending is real, to receivers the test starts.
#include "app/ChannelService.h"
#include "store/ChannelSettings.h"
#include "store/MemoryRegistry.h"
#include "tests/support/ChannelReceivers.h"
#include "tests/support/FakeEventLoop.h"
#include "tests/support/Network.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vigilon {
namespace {

using test::ChannelReceiver;
using test::waitUntil;

std::vector<nlohmann::json> documents(const ChannelReceiver &receiver)
{
    std::vector<nlohmann::json> out;
    for (const auto &request : receiver.received())
        out.push_back(nlohmann::json::parse(request["body"].get<std::string>()));
    return out;
}

TEST(ChannelService, roundsRemindersRecoveriesAndTroubleGoWhereEachChannelAndEntrySays)
{
    test::TempDir dir;
    ChannelReceiver all(std::string("http"), "ok", dir / "all.jsonl");
    ChannelReceiver failuresOnly(std::string("http"), "ok", dir / "failures.jsonl");
    ASSERT_TRUE(all.ok() && failuresOnly.ok());
    reg::MemoryRegistry registry;
    ASSERT_EQ(saveChannels(registry, {{"http://127.0.0.1:" + std::to_string(all.port()) + "/a", "all", true, 60, {}},
                                      {"http://127.0.0.1:" + std::to_string(failuresOnly.port()) + "/b", "", false, 0, {}},
                                      {"http://ops:secret@127.0.0.1:" + std::to_string(test::closedTcpPort()) +
                                           "/c/token",
                                       "", false, 0, {}}}),
              reg::Status::Ok);

    test::FakeClock clock;
    test::FakeEventLoop loop(clock);
    std::atomic<std::int64_t> seconds{clock.nowSeconds()};
    ChannelService::Options options;
    options.delivery.now = [&] { return seconds.load(); };
    options.delivery.firstRetry = 60;
    auto service = ChannelService::start(loop, clock, registry, options);
    ASSERT_TRUE(service);
    std::vector<std::string> notices;
    service->setTroubleNotice([&](const std::string &text) { notices.push_back(text); });
    const auto advance = [&](std::uint64_t ms) {
        loop.advance(ms);
        seconds = clock.nowSeconds();
    };

    PortList ports;
    for (const char *name : {"everywhere", "second only", "nowhere"}) {
        ports.push_back(std::make_unique<MonitorPort>());
        MonitorPort &entry = *ports.back();
        entry.id = static_cast<std::uint32_t>(ports.size());
        entry.name = name;
        entry.port = 8000 + entry.id;
        entry.errorCount = 1;
        entry.lastReason = FailureReason::of(FailureKind::Refused);
    }
    ports[1]->channels = std::vector<std::uint32_t>{1};
    ports[2]->channels = std::vector<std::uint32_t>{};
    const std::string host = "192.0.2.1";
    for (const auto &entry : ports)
        service->outageBegan(*entry, host, std::int64_t(clock.nowSeconds()) * 1000, entry->lastReason, true);
    service->roundChanged({{1, "everywhere", true, FailureReason::of(FailureKind::Refused), ""},
                           {2, "second only", true, FailureReason::of(FailureKind::Refused), ""},
                           {3, "nowhere", true, FailureReason::of(FailureKind::Refused), ""}},
                          ports);
    ASSERT_TRUE(waitUntil([&] { return all.received().size() == 1 && failuresOnly.received().size() == 1; }, 30000));

    // The reminder is due an hour after the failure, and only where asked.
    advance(59 * 60 * 1000);
    advance(2 * 60 * 1000);
    ASSERT_TRUE(waitUntil([&] { return all.received().size() == 2; }, 30000));

    ports[0]->errorCount = 0;
    service->outageEnded(*ports[0], host, std::int64_t(clock.nowSeconds()) * 1000);
    service->roundChanged({{1, "everywhere", false, {}, ""}}, ports);
    ASSERT_TRUE(waitUntil([&] { return all.received().size() == 3; }, 30000));
    // An hour on: the refused channel is told once, and nothing more is
    // sent of the entry that answers again.
    advance(60 * 60 * 1000);
    advance(60 * 60 * 1000);
    const auto sent = documents(all), narrowed = documents(failuresOnly);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["event"], "down");
    EXPECT_EQ(sent[0]["changes"].size(), 1u);
    EXPECT_EQ(sent[0]["host"], host);
    EXPECT_EQ(sent[0]["port"], 8001);
    EXPECT_EQ(sent[1]["event"], "still_down");
    EXPECT_EQ(sent[1]["outage_seconds"], 60 * 60);
    EXPECT_EQ(sent[2]["event"], "up");
    EXPECT_EQ(sent[2]["outage_seconds"], 61 * 60);
    EXPECT_EQ(sent[2]["reason"], "");
    ASSERT_EQ(narrowed.size(), 1u);
    ASSERT_EQ(narrowed[0]["changes"].size(), 2u);
    EXPECT_EQ(narrowed[0]["changes"][0]["name"], "everywhere");
    EXPECT_EQ(narrowed[0]["changes"][1]["name"], "second only");

    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].find("secret"), std::string::npos) << notices[0];
    EXPECT_EQ(notices[0].find("token"), std::string::npos) << notices[0];
    const auto views = service->views();
    ASSERT_EQ(views.size(), 3u);
    EXPECT_EQ(views[0].name, "all");
    EXPECT_GT(views[0].lastSuccess, 0);
    EXPECT_EQ(views[2].url.find("secret"), std::string::npos) << views[2].url;
    EXPECT_GT(views[2].lastFailure, 0);
    EXPECT_FALSE(views[2].error.empty());
    service.reset();
}

// No reminder goes out while the entry is quiet; the first comes after its
// quiet period, and the channel's messages stay in order.
TEST(ChannelService, aQuietEntryIsNotRemindedOf)
{
    test::TempDir dir;
    ChannelReceiver receiver(std::string("http"), "ok", dir / "in.jsonl");
    ASSERT_TRUE(receiver.ok());
    reg::MemoryRegistry registry;
    ASSERT_EQ(saveChannels(registry, {{"http://127.0.0.1:" + std::to_string(receiver.port()) + "/in", "", false, 60, {}}}),
              reg::Status::Ok);
    test::FakeClock clock;
    test::FakeEventLoop loop(clock);
    std::atomic<std::int64_t> seconds{clock.nowSeconds()};
    ChannelService::Options options;
    options.delivery.now = [&] { return seconds.load(); };
    auto service = ChannelService::start(loop, clock, registry, options);
    ASSERT_TRUE(service);
    const auto advance = [&](std::uint64_t ms) {
        loop.advance(ms);
        seconds = clock.nowSeconds();
    };
    PortList ports;
    ports.push_back(std::make_unique<MonitorPort>());
    MonitorPort &entry = *ports.back();
    entry.id = 1;
    entry.name = "web";
    entry.port = 80;
    entry.lastReason = FailureReason::of(FailureKind::Refused);
    const std::int64_t began = clock.nowSeconds();
    service->outageBegan(entry, "192.0.2.1", began * 1000, entry.lastReason, true);
    service->roundChanged({{1, "web", true, entry.lastReason, ""}}, ports);
    ASSERT_TRUE(waitUntil([&] { return receiver.received().size() == 1; }, 30000));

    service->quietChanged(entry, "192.0.2.1", true, began * 1000);
    advance(61 * 60 * 1000);
    advance(61 * 60 * 1000);
    service->quietChanged(entry, "192.0.2.1", false, std::int64_t(clock.nowSeconds()) * 1000);
    advance(60 * 1000);
    ASSERT_TRUE(waitUntil([&] { return receiver.received().size() >= 2; }, 30000));
    const auto sent = documents(receiver);
    EXPECT_EQ(sent[0]["event"], "down");
    EXPECT_EQ(sent[1]["event"], "still_down");
    EXPECT_GE(sent[1]["outage_seconds"].get<std::int64_t>(), 122 * 60) << "none was sent while quiet";
    service.reset();
}

} // namespace
} // namespace vigilon
