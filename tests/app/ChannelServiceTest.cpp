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
#include "app/dialogs/ChannelsForm.h"
#include "base/Language.h"
#include "tests/support/FakeDialogControls.h"
#include "tests/support/FrameFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>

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
    EXPECT_EQ(std::tuple(sent[0]["event"], sent[0]["changes"].size(), sent[0]["host"], sent[0]["port"]),
              std::tuple("down", 1u, host, 8001));
    EXPECT_EQ(std::tuple(sent[1]["event"], sent[1]["outage_seconds"]), std::tuple("still_down", 60 * 60));
    EXPECT_EQ(std::tuple(sent[2]["event"], sent[2]["outage_seconds"], sent[2]["reason"]), std::tuple("up", 61 * 60, ""));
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
// One channel to a real receiver, reminding every hour, and the service's
// clocks; the delivery's time is the test's to move.
class OneChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(receiver.ok());
        ASSERT_EQ(saveChannels(registry,
                               {{"http://127.0.0.1:" + std::to_string(receiver.port()) + "/in", "", false, 60, {}}}),
                  reg::Status::Ok);
    }
    void start(std::function<std::int64_t()> now = {})
    {
        ChannelService::Options options;
        options.delivery.now = now ? std::move(now) : [this] { return seconds.load(); };
        service = ChannelService::start(loop, clock, registry, options);
        ASSERT_TRUE(service);
    }

    test::TempDir dir;
    ChannelReceiver receiver{std::string("http"), "ok", dir / "in.jsonl"};
    reg::MemoryRegistry registry;
    test::FakeClock clock;
    test::FakeEventLoop loop{clock};
    std::atomic<std::int64_t> seconds{clock.nowSeconds()};
    std::unique_ptr<ChannelService> service;
};

TEST_F(OneChannel, aQuietEntryIsNotRemindedOf)
{
    ASSERT_NO_FATAL_FAILURE(start());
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

// A round's message is made on the delivery's thread from the events the
// outages keep: it tells each entry as it was in the round though the next
// checks change it meanwhile, and the changes reach the next message.
TEST_F(OneChannel, aRoundsMessageTellsTheEntriesAsTheRoundSawThem)
{
    // The delivery's thread asks the time before it makes what it was
    // handed: held there, it makes the round's message only once the test
    // has changed the entries.
    std::atomic<bool> hold{false};
    ASSERT_NO_FATAL_FAILURE(start([&] {
        while (hold.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return seconds.load();
    }));

    constexpr std::size_t count = 1000;
    const std::string host = "192.0.2.1";
    PortList ports;
    std::vector<StatusChange> changes;
    for (std::size_t i = 0; i < count; ++i) {
        ports.push_back(std::make_unique<MonitorPort>());
        MonitorPort &entry = *ports.back();
        entry.id = static_cast<std::uint32_t>(i + 1);
        entry.name = "entry " + std::to_string(i);
        entry.port = 1000 + entry.id;
        entry.errorCount = 1;
        entry.lastReason = FailureReason::of(FailureKind::Refused);
        service->outageBegan(entry, host, std::int64_t(clock.nowSeconds()) * 1000, entry.lastReason, true);
        changes.push_back({entry.id, entry.name, true, entry.lastReason, host});
    }
    hold = true;
    service->roundChanged(changes, ports);
    for (const auto &entry : ports) {
        entry->errorCount = 2;
        entry->lastReason = FailureReason::of(FailureKind::TimedOut);
        CheckOutcome outcome;
        outcome.entry = entry.get();
        outcome.host = &host;
        outcome.result = CheckOutcome::Result::Failed;
        outcome.reason = entry->lastReason;
        service->checkDone(outcome);
    }
    hold = false;
    ASSERT_TRUE(waitUntil([&] { return receiver.received().size() == 1; }, 30000));
    loop.advance(61 * 60 * 1000);
    seconds = clock.nowSeconds();
    ASSERT_TRUE(waitUntil([&] { return receiver.received().size() == 2; }, 30000));

    const auto sent = documents(receiver);
    ASSERT_EQ(sent[0]["changes"].size(), count);
    ASSERT_EQ(sent[1]["changes"].size(), count);
    const std::string refused = sent[0]["changes"][0]["reason"];
    const std::string timedOut = sent[1]["changes"][0]["reason"];
    EXPECT_NE(refused, timedOut);
    for (std::size_t i = 0; i < count; ++i) {
        const auto &round = sent[0]["changes"][i], reminder = sent[1]["changes"][i];
        EXPECT_EQ(std::tuple(round["name"], round["event"], round["error_count"], round["reason"]),
                  std::tuple("entry " + std::to_string(i), "down", 1, refused));
        EXPECT_EQ(std::tuple(reminder["event"], reminder["error_count"], reminder["reason"]),
                  std::tuple("still_down", 2, timedOut));
        if (::testing::Test::HasFailure())
            break;
    }
    service.reset();
}

} // namespace
} // namespace vigilon

namespace vigilon::test {
namespace {

// The Channels dialog's rules on a frame with the program's channels: each
// channel's test message reports the real receiver's answer, a real
// delivery's failure reaches the open dialog's list and the tray tip in
// either language, and a channel added in the dialog is sent to at once.
class ChannelsLive : public FrameFixture {
protected:
    void TearDown() override
    {
        form.reset();
        frame.reset();
        service.reset();
    }
    // Runs the loop's posted calls until done, or gives up.
    bool settle(const std::function<bool()> &done)
    {
        return waitUntil(
            [&] {
                loop.runPosted();
                return done();
            },
            30000);
    }
    ScopedLanguage kept{currentLanguage()};
    std::unique_ptr<ChannelService> service;
    std::unique_ptr<ChannelsForm> form;
    FakeChannelsControls controls;
};

TEST_F(ChannelsLive, testMessagesShowTheAnswerAndFailuresReachTheListAndTheTip)
{
    setCurrentLanguage(Language::English);
    TempDir dir;
    ChannelReceiver ok(std::string("http"), "ok", dir / "ok.jsonl");
    ChannelReceiver failing(std::string("http"), "status500", dir / "500.jsonl");
    ASSERT_TRUE(ok.ok() && failing.ok());
    const RefusedPort gone;
    const std::string refused = "http://127.0.0.1:" + std::to_string(gone.port()) + "/hook";
    ASSERT_EQ(saveChannels(registry, {{"http://127.0.0.1:" + std::to_string(ok.port()) + "/ok", "good", false, 0, {}},
                                      {"http://127.0.0.1:" + std::to_string(failing.port()) + "/x", "bad", false, 0, {}},
                                      {refused, "gone", false, 0, {}}}),
              reg::Status::Ok);
    ChannelService::Options options;
    options.delivery.firstRetry = 3600;
    service = ChannelService::create(loop, clock, registry, options);
    channels = service.get();
    makeFrame({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"}});
    service->setStatusChanged([this] { frame->channelsChanged(); });
    form = std::make_unique<ChannelsForm>(*frame, prompter);
    form->init(controls);
    ASSERT_EQ(controls.rows.size(), 3u);

    const std::string said[] = {"Test message delivered. The server answered: 200 received",
                                "Test message not delivered: the server answered 500, saying: no",
                                "Test message not delivered: the connection was refused"};
    for (int row = 0; row < 3; ++row) {
        form->onSelect(row);
        form->onTest();
        EXPECT_NE(controls.status.find("Sending a test message..."), std::string::npos);
        ASSERT_TRUE(settle([&] { return controls.status.find("Test message ") != std::string::npos; }))
            << controls.status;
        EXPECT_EQ(controls.status.substr(controls.status.find("Test message ")), said[row]);
    }
    EXPECT_EQ(ok.received().size(), 1u);
    EXPECT_EQ(failing.received().size(), 1u);
    // A test is no delivery: no channel has failed yet.
    EXPECT_EQ(controls.rows[2][ChannelsForm::ErrorColumn], "");
    EXPECT_EQ(ui.tray->tip.find("Channel"), std::string::npos);

    // A round's message: the refused channel's failure reaches the open
    // dialog and the tip, through the frame's listener.
    service->roundChanged({{1, "web", true, FailureReason::of(FailureKind::Refused), ""}}, {});
    ASSERT_TRUE(settle([&] { return controls.rows[2][ChannelsForm::ErrorColumn] != ""; }));
    EXPECT_NE(controls.rows[2][ChannelsForm::ErrorColumn].find("the connection was refused"), std::string::npos);
    ASSERT_TRUE(settle([&] { return !controls.rows[0][ChannelsForm::SuccessColumn].empty(); }));
    EXPECT_NE(controls.status.find("Last error: "), std::string::npos);
    EXPECT_NE(ui.tray->tip.find("\r\nChannel gone: the connection was refused"), std::string::npos) << ui.tray->tip;
    setCurrentLanguage(Language::Japanese);
    frame->channelsChanged();
    EXPECT_NE(ui.tray->tip.find("\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB gone: "),
              std::string::npos)
        << ui.tray->tip;
    EXPECT_EQ(ui.tray->tip.find("refused"), std::string::npos);
    setCurrentLanguage(Language::English);

    // Deleted in the dialog: the failing channel leaves the tip.
    form->onSelect(2);
    form->onDelete();
    ASSERT_TRUE(form->onOk());
    EXPECT_EQ(ui.tray->tip.find("Channel gone"), std::string::npos) << ui.tray->tip;
    EXPECT_EQ(loadChannels(registry).channels.size(), 2u);
}

TEST_F(ChannelsLive, aChannelAddedWhileTheProgramRunsIsSentToWithoutARestart)
{
    setCurrentLanguage(Language::English);
    TempDir dir;
    ChannelReceiver ok(std::string("http"), "ok", dir / "ok.jsonl");
    ASSERT_TRUE(ok.ok());
    service = ChannelService::create(loop, clock, registry, {});
    channels = service.get();
    makeFrame({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"}});
    form = std::make_unique<ChannelsForm>(*frame, prompter);
    form->init(controls);
    EXPECT_TRUE(controls.rows.empty());
    form->onAdd();
    controls.url.value = "http://127.0.0.1:" + std::to_string(ok.port()) + "/new";
    ASSERT_TRUE(form->onOk());
    service->roundChanged({{1, "web", true, FailureReason::of(FailureKind::Refused), ""}}, {});
    ASSERT_TRUE(waitUntil([&] { return ok.received().size() == 1; }, 30000));
    EXPECT_EQ(ok.received()[0]["path"], "/new");
}

// A choice made in the port settings dialog decides where the entry's
// failures go: the frame's own rounds, the channels' real deliveries.
TEST_F(ChannelsLive, aChoiceSavedInThePortSettingsNarrowsWhereTheEntrysFailureGoes)
{
    TempDir dir;
    ChannelReceiver team(std::string("http"), "ok", dir / "team.jsonl");
    ChannelReceiver pager(std::string("http"), "ok", dir / "pager.jsonl");
    ASSERT_TRUE(team.ok() && pager.ok());
    ASSERT_EQ(saveChannels(registry, {{"http://127.0.0.1:" + std::to_string(team.port()) + "/t", "team", false, 0, {}},
                                      {"http://127.0.0.1:" + std::to_string(pager.port()) + "/p", "pager", false, 0, {}}}),
              reg::Status::Ok);
    service = ChannelService::create(loop, clock, registry, {});
    channels = service.get();
    FakeDialogControls main;
    std::vector<std::unique_ptr<DialogOnRules>> windows;
    ui.makeDialog = [&](DialogFace &, std::shared_ptr<MainDialogController> rules) {
        windows.push_back(std::make_unique<DialogOnRules>(std::move(rules), main));
        return windows.back().get();
    };
    PortSettingsAnswer answer{&prompter};
    answer.channelTicks = std::vector<bool>{false, true};
    main.portSettings = std::ref(answer);
    makeFrame({{80, GenericTcp, 1, 0, "", "web"}, {81, GenericTcp, 1, 0, "", "mail"}});
    main.rules->onListDoubleClick(0, false);
    ASSERT_EQ(answer.opened.channelRows, (std::vector<std::string>{"team", "pager"}));

    probes.outcomeAtStart = 1;
    probes.failingPorts = {80, 81};
    main.rules->onStartStop();
    ASSERT_TRUE(main.rules->monitoring());
    ASSERT_TRUE(settle([&] {
        loop.advance(1000);
        return team.received().size() == 1 && pager.received().size() == 1;
    }));
    const auto names = [](const ChannelReceiver &receiver) {
        std::vector<std::string> out;
        const auto sent = documents(receiver);
        for (const auto &change : sent.at(0)["changes"])
            out.push_back(change["name"]);
        return out;
    };
    EXPECT_EQ(names(team), std::vector<std::string>{"mail"});
    EXPECT_EQ(names(pager), (std::vector<std::string>{"web", "mail"}));
    frame.reset();
}

} // namespace
} // namespace vigilon::test
