// SPDX-License-Identifier: MIT
// The port settings dialog's rows every kind has (name, interval, retries,
// timeout) and its UDP rows, without a toolkit; and what they change in
// the entries and the store on a real frame.
#include "base/StringTable.h"
#include "base/TextFormat.h"
#include "store/ChannelSettings.h"
#include "store/Settings.h"
#include "tests/support/DialogVerdict.h"
#include "tests/support/FrameFixture.h"
#include "tests/support/FrameTestPeer.h"

#include <tuple>

namespace vigilon::test {
namespace {

std::string s(unsigned id) { return loadString(id); }

// The name row shows the composed name and follows kind and port until the
// user types a name; that one stays through later changes, even when it
// reads like another kind's composed name. Emptied, it follows again.
TEST(PortSettingsForm, theNameFollowsKindAndPortUntilOneIsTyped)
{
    FakePrompter prompter;
    PortSettingsForm form;
    FakePortSettingsControls c;
    form.init(c);
    EXPECT_EQ(c.name.value, "汎用TCP (0)");
    const auto port = [&](const char *typed) {
        c.port.value = typed;
        form.onPortEdited(c);
    };
    const auto kind = [&](int index) {
        c.setProtocolIndex(index);
        form.onProtocolChanged(c, index);
    };
    port("8080");
    EXPECT_EQ(c.name.value, "汎用TCP (8080)");
    kind(Http);
    EXPECT_EQ(c.name.value, "HTTP (8080)");
    kind(Ping);
    EXPECT_EQ(c.name.value, "PING");
    kind(Https);
    EXPECT_EQ(c.name.value, "HTTPS (8080)");

    c.name.value = "HTTP (80)";
    kind(GenericTcp);
    port("81");
    EXPECT_EQ(c.name.value, "HTTP (80)");
    EXPECT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(std::tie(form.name, form.port, form.protocol), std::tuple("HTTP (80)", 81, int(GenericTcp)));

    c.name.value = "";
    kind(GenericUdp);
    EXPECT_EQ(c.name.value, "汎用UDP (81)");
    c.name.value = "  ";
    EXPECT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.name, "汎用UDP (81)");
    c.name.value = std::string(PortSettingsForm::MaxNameChars + 1, 'n');
    EXPECT_FALSE(form.onOk(c, prompter));
    expectVerdict(prompter, c.name, "64 文字以内で入力してください。");

    // An entry opens on its own name; one composed in either language, in
    // any letter case, shows as composed in the interface's language.
    for (const auto &[stored, shown] : {std::pair{"Web front", "Web front"}, std::pair{"Generic TCP (25)", "汎用TCP (25)"},
                                        std::pair{"汎用tcp (25)", "汎用TCP (25)"}}) {
        PortSettingsForm edit;
        edit.port = 25;
        edit.name = stored;
        FakePortSettingsControls e;
        edit.init(e);
        EXPECT_EQ(e.name.value, shown);
    }
}

// The interval, retry and timeout rows: empty for the global values (which
// the text under them names), or a number within their limits; a refused
// one keeps the focus and changes nothing.
TEST(PortSettingsForm, theScheduleRowsTakeEmptyOrANumberWithinTheirLimits)
{
    PortSettingsForm form;
    form.port = 80;
    form.intervalSeconds = 60;
    form.timeoutMs = 500;
    form.globalInterval = 7;
    form.globalRetry = 2;
    FakePortSettingsControls c;
    form.init(c);
    EXPECT_EQ(std::tie(c.interval.value, c.retry.value, c.timeout.value), std::tuple("60", "", "500"));
    EXPECT_EQ(c.scheduleHelp, formatText(s(sid::EntryScheduleHelp), {"7", "2", "3000"}));
    struct Case {
        const char *interval, *retry, *timeout;
        std::string message; // empty: accepted
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> read{};
    } const cases[] = {
        {"", "", "", "", {0, 0, 0}},
        {"1", "1", "100", "", {1, 1, 100}},
        {"99999", "5", "60000", "", {99999, 5, 60000}},
        {"0", "", "", "1 から 99999 までの整数を入力してください。"},
        {"100000", "", "", "1 から 99999 までの整数を入力してください。"},
        {"", "6", "", "1 から 5 までの整数を入力してください。"},
        {"", "0", "", "1 から 5 までの整数を入力してください。"},
        {"", "", "99", "100 から 60000 までの整数を入力してください。"},
        {"", "", "60001", "100 から 60000 までの整数を入力してください。"},
        {"x", "", "", s(sid::ParseUnsigned)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.interval) + "/" + k.retry + "/" + k.timeout);
        FakePrompter prompter;
        FakePortSettingsControls r = c;
        std::tie(r.interval.value, r.retry.value, r.timeout.value) = std::tuple(k.interval, k.retry, k.timeout);
        PortSettingsForm read = form;
        EXPECT_EQ(read.onOk(r, prompter), k.message.empty());
        EXPECT_EQ(prompter.texts(), k.message.empty() ? std::vector<std::string>{} : std::vector{k.message});
        if (k.message.empty())
            EXPECT_EQ(std::tie(read.intervalSeconds, read.retryLimit, read.timeoutMs), k.read);
        else
            EXPECT_EQ(std::tie(read.intervalSeconds, read.retryLimit, read.timeoutMs), std::tuple(60u, 0u, 500u));
    }
}

// The UDP panel: the mode list with what the chosen mode can and cannot
// detect, the expected bytes only for a reply, and bytes given as hex that
// do not decode refused. Other kinds leave the UDP values as they came.
TEST(PortSettingsForm, theUdpRowsExplainTheModeAndRefuseHexThatDoesNotDecode)
{
    EXPECT_EQ(PortSettingsForm::udpModeTexts(),
              (std::vector{s(sid::UdpModeSendOnly), s(sid::UdpModeClosedFails), s(sid::UdpModeExpectReply)}));
    PortSettingsForm form;
    form.protocol = GenericUdp;
    form.port = 123;
    form.udpMode = UdpExpectReply;
    form.udpPayload = "hex:1b 00";
    form.udpExpect = "ok";
    FakePortSettingsControls c;
    form.init(c);
    EXPECT_EQ(std::tie(c.udpMode, c.udpPayload.value, c.udpExpect.value, c.udpHelp),
              std::tuple(2, "hex:1b 00", "ok", s(sid::UdpHelpExpectReply)));
    EXPECT_EQ(c.udpBytesEnabled, std::pair(true, true));
    EXPECT_EQ(c.panel, PortSettingsForm::KindPanel::Udp);
    c.setUdpModeIndex(UdpClosedFails);
    form.onUdpModeChanged(c);
    EXPECT_EQ(std::tie(c.udpHelp, c.udpBytesEnabled), std::tuple(s(sid::UdpHelpClosedFails), std::pair(true, false)));

    FakePrompter prompter;
    c.udpExpect.value = "HEX:4f 6";
    EXPECT_FALSE(form.onOk(c, prompter));
    expectVerdict(prompter, c.udpExpect, s(sid::UdpBytesInvalid));
    c.udpExpect.value = "hex:4f6b";
    prompter.messages.clear();
    EXPECT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(std::tie(form.udpMode, form.udpPayload, form.udpExpect),
              std::tuple(std::uint32_t(UdpClosedFails), "hex:1b 00", "hex:4f6b"));

    // A TCP entry reads none of the UDP rows.
    PortSettingsForm tcp;
    tcp.port = 80;
    tcp.udpMode = UdpExpectReply;
    FakePortSettingsControls t;
    tcp.init(t);
    t.setUdpModeIndex(UdpSendOnly);
    t.udpPayload.value = "hex:x";
    EXPECT_TRUE(tcp.onOk(t, prompter));
    EXPECT_EQ(tcp.udpMode, std::uint32_t(UdpExpectReply));
}

// The channels' list: a named channel by its name, an unnamed one by its
// kind and its URL without its secrets, a removed one not at all; every box
// ticked for an entry that uses every channel. OK writes a choice only when
// a box was changed, and none ("every channel") when all are ticked.
TEST(PortSettingsForm, theChannelsListShowsTheChannelsAndWritesOnlyAChangedChoice)
{
    FakePrompter prompter;
    const auto choices = PortSettingsForm::channelChoices({{"http://h.example/a", "chat", false, 0, {}},
                                                            {"", "", false, 0, {}},
                                                            {"smtp://me:s3cret@mail.example?from=a@b&to=c@d", "",
                                                             false, 0, {}}});
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_EQ(std::tuple(choices[0].index, choices[0].text), std::tuple(0u, std::string("chat")));
    EXPECT_EQ(choices[1].index, 2u) << "a removed channel keeps its index";
    EXPECT_EQ(choices[1].text.rfind(s(sid::ChannelKindEmail) + ": smtp://", 0), 0u) << choices[1].text;
    EXPECT_EQ(choices[1].text.find("s3cret"), std::string::npos) << choices[1].text;

    const auto opened = [&](std::optional<std::vector<std::uint32_t>> channels, FakePortSettingsControls &c) {
        PortSettingsForm form;
        form.port = 80;
        form.channelList = choices;
        form.channels = std::move(channels);
        form.init(c);
        return form;
    };
    FakePortSettingsControls c;
    PortSettingsForm form = opened(std::nullopt, c);
    EXPECT_EQ(c.channelRows, (std::vector<std::string>{"chat", choices[1].text}));
    EXPECT_EQ(c.channelTicked, (std::vector<bool>{true, true}));
    EXPECT_TRUE(c.channelsEnabled);
    ASSERT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.channels, std::nullopt);
    c.channelTicked = {false, true};
    ASSERT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.channels, std::vector<std::uint32_t>{2});
    c.channelTicked = {false, false};
    ASSERT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.channels, std::vector<std::uint32_t>{});

    // A stored list naming every channel, or one that is gone, stays as it
    // is while no box changes; a change writes the boxes, all ticked none.
    form = opened(std::vector<std::uint32_t>{0, 2, 5}, c);
    EXPECT_EQ(c.channelTicked, (std::vector<bool>{true, true}));
    ASSERT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.channels, (std::vector<std::uint32_t>{0, 2, 5}));
    form = opened(std::vector<std::uint32_t>{2, 5}, c);
    EXPECT_EQ(c.channelTicked, (std::vector<bool>{false, true}));
    c.channelTicked = {true, true};
    ASSERT_TRUE(form.onOk(c, prompter));
    EXPECT_EQ(form.channels, std::nullopt);

    // Without channels the list says so, unusable, and the value stays.
    PortSettingsForm none;
    none.port = 80;
    none.channels = std::vector<std::uint32_t>{1};
    FakePortSettingsControls n;
    none.init(n);
    EXPECT_EQ(n.channelRows, std::vector<std::string>{s(sid::PortChannelsNone)});
    EXPECT_FALSE(n.channelsEnabled);
    ASSERT_TRUE(none.onOk(n, prompter));
    EXPECT_EQ(none.channels, std::vector<std::uint32_t>{1});
}

// The main dialog's rules on a real frame, its port settings dialog
// answered as a user does.
class EntryRows : public FrameFixture {
protected:
    EntryRows()
    {
        ui.makeDialog = [this](DialogFace &, std::shared_ptr<MainDialogController> rules) {
            windows.push_back(std::make_unique<DialogOnRules>(std::move(rules), controls));
            return windows.back().get();
        };
        controls.portSettings = std::ref(answer);
    }
    ~EntryRows() override { frame.reset(); }
    MainDialogController &dialog() { return *controls.rules; }
    std::vector<std::unique_ptr<DialogOnRules>> windows;
    FakeDialogControls controls;
    PortSettingsAnswer answer{&prompter};
};

// What the dialog reads reaches the entry and the store, comes back into
// the dialog when the entry is edited, and goes again when it is emptied.
TEST_F(EntryRows, theNameAndScheduleReachTheEntryAndTheStore)
{
    makeFrame({{80, GenericTcp, 1}}, 9, 2);
    answer = {&prompter, "8080", Http};
    answer.name = "Web front";
    answer.interval = "30";
    answer.retry = "4";
    answer.timeout = "1500";
    dialog().onListClick(1, false);
    EXPECT_EQ(answer.opened.scheduleHelp, formatText(s(sid::EntryScheduleHelp), {"9", "2", "3000"}));
    const auto storedEntry = [this](std::size_t i) {
        std::string target;
        LoadedSettings loaded = loadSettings(registry, false, target);
        return std::tuple(loaded.ports.at(i)->name, loaded.ports[i]->intervalSeconds, loaded.ports[i]->retryLimit,
                          loaded.ports[i]->timeoutMs);
    };
    EXPECT_EQ(storedEntry(1), std::tuple("Web front", 30u, 4u, 1500u));

    // Edited: the dialog opens on them; emptied, they go from the store.
    answer = {&prompter, std::nullopt, -1};
    answer.interval = "";
    answer.retry = "";
    answer.timeout = "";
    dialog().onListDoubleClick(1, false);
    const FakePortSettingsControls &o = answer.opened;
    EXPECT_EQ(std::tie(o.name.value, o.interval.value, o.retry.value, o.timeout.value),
              std::tuple("Web front", "30", "4", "1500"));
    EXPECT_EQ(storedEntry(1), std::tuple("Web front", 0u, 0u, 0u));
    const auto key = registry.openKey(kMonitorKey, reg::KeyQueryValue);
    reg::Value value;
    for (const char *name : {"Interval #1", "Retry #1", "Timeout #1"})
        EXPECT_EQ(key->queryValue(name, value), reg::Status::NotFound) << name;
}

// The channels' boxes reach the store as "Channels #i" only when they leave
// out a channel, come back when the entry is edited, and all ticked again
// remove the value. An entry whose boxes are left alone keeps its store.
TEST_F(EntryRows, theChannelChoiceReachesTheStoreOnlyWhenItLeavesAChannelOut)
{
    ASSERT_EQ(saveChannels(registry, {{"http://127.0.0.1:9/a", "team", false, 0, {}},
                                      {"http://127.0.0.1:9/b", "pager", false, 0, {}}}),
              reg::Status::Ok);
    makeFrame({{80, GenericTcp, 1}});
    const auto stored = [this](const char *name) {
        const auto key = registry.openKey(kMonitorKey, reg::KeyQueryValue);
        reg::Value value;
        return key->queryValue(name, value) == reg::Status::Ok ? std::optional(storedString(registry, kMonitorKey, name))
                                                               : std::nullopt;
    };
    answer = {&prompter, std::nullopt, -1};
    answer.name = "renamed";
    dialog().onListDoubleClick(0, false);
    EXPECT_EQ(answer.opened.channelRows, (std::vector<std::string>{"team", "pager"}));
    EXPECT_EQ(stored("PortName #0"), "renamed");
    EXPECT_EQ(stored("Channels #0"), std::nullopt);

    answer = {&prompter, "8080", Http};
    answer.channelTicks = std::vector<bool>{false, true};
    dialog().onListClick(1, false);
    EXPECT_EQ(answer.opened.channelTicked, (std::vector<bool>{true, true}));
    EXPECT_EQ(stored("Channels #1"), "1");
    EXPECT_EQ(frame->entryView(1).channels, std::vector<std::uint32_t>{1});

    answer = {&prompter, std::nullopt, -1};
    answer.channelTicks = std::vector<bool>{true, true};
    dialog().onListDoubleClick(1, false);
    EXPECT_EQ(answer.opened.channelTicked, (std::vector<bool>{false, true}));
    EXPECT_EQ(stored("Channels #1"), std::nullopt);
    EXPECT_EQ(frame->entryView(1).channels, std::nullopt);
}

} // namespace
} // namespace vigilon::test
