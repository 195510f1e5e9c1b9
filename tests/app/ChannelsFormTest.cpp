// SPDX-License-Identifier: MIT
// The Channels dialog's rules on the frame and its store: what the list and
// the fields show (never a secret), what OK stores, what it refuses; and the
// tray tip's lines for failing channels.
#include "app/Notifications.h"
#include "app/dialogs/ChannelsForm.h"
#include "base/Language.h"
#include "base/StringTable.h"
#include "store/ChannelSettings.h"
#include "tests/support/FakeDialogControls.h"
#include "tests/support/FrameFixture.h"

#include <tuple>

namespace vigilon::test {
namespace {

class LanguageFor {
public:
    explicit LanguageFor(Language language) { setCurrentLanguage(language); }
    ~LanguageFor() { setCurrentLanguage(before_); }

private:
    Language before_ = currentLanguage();
};

class ChannelsDialog : public FrameFixture {
protected:
    LanguageFor english{Language::English};
    void SetUp() override
    {
        ASSERT_EQ(saveChannels(registry,
                               {{"https://hooks.example/services/T0/B0/s3cretpath", "chat", true, 30,
                                 "Authorization: Bearer t0ken\nX-Team: ops"},
                                {"", "", false, 0, {}},
                                {"smtp://alerts:pa55word@mail.example:587?from=v@example&to=ops@example", "", false,
                                 0, {}}}),
                  reg::Status::Ok);
        makeFrame({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"}});
        form = std::make_unique<ChannelsForm>(*frame, prompter);
        form->init(controls);
    }
    std::vector<ChannelSetting> stored() { return loadChannels(registry).channels; }

    FakeChannelsControls controls;
    std::unique_ptr<ChannelsForm> form;
};

TEST_F(ChannelsDialog, listsTheChannelsMaskedAndShowsNoSecretAnywhere)
{
    ASSERT_EQ(controls.rows.size(), 2u) << "the removed channel in the middle shows nowhere";
    const auto &chat = controls.rows[0];
    EXPECT_EQ(std::tie(chat[ChannelsForm::NameColumn], chat[ChannelsForm::KindColumn], chat[ChannelsForm::UrlColumn]),
              std::tuple("chat", "Webhook (JSON)", "https://hooks.example/services/****/****/****"));
    EXPECT_EQ(controls.rows[1][ChannelsForm::KindColumn], "E-mail");
    EXPECT_EQ(std::tie(controls.selected, controls.editEnabled, controls.headers.value, controls.reminder.value,
                       controls.recoveryTicked),
              std::make_tuple(0, true, "Authorization: ****\r\nX-Team: ****", "30", true));
    form->onSelect(1);
    EXPECT_FALSE(controls.recoveryTicked);
    for (const char *secret : {"s3cret", "t0ken", "pa55word", "ops\r"})
        EXPECT_EQ(controls.everything().find(secret), std::string::npos) << secret;
    EXPECT_EQ(controls.status, "") << "no deliveries known without the program's channels";
}

TEST_F(ChannelsDialog, okKeepsTheStoredSecretsUnlessNewOnesAreTypedAndKeepsTheIndexes)
{
    controls.name.value = "team chat";
    controls.reminder.value = "0";
    controls.recoveryTicked = false;
    form->onSelect(1);
    // A new URL for the mail channel replaces the stored one.
    controls.url.value = "smtp://mail2.example?from=v@example&to=a@example";
    form->onAdd();
    EXPECT_EQ(controls.rows.size(), 3u);
    EXPECT_EQ(controls.selected, 2);
    EXPECT_EQ(controls.url.focused, 1);
    EXPECT_EQ(controls.rows[2][ChannelsForm::KindColumn] + controls.rows[2][ChannelsForm::UrlColumn], "")
        << "nothing to show before a URL is typed";
    controls.url.value = "ntfy+https://ntfy.example/alerts";
    controls.headers.value = "";
    ASSERT_TRUE(form->onOk());
    EXPECT_TRUE(prompter.messages.empty());
    const auto channels = stored();
    ASSERT_EQ(channels.size(), 4u);
    EXPECT_EQ(std::tuple(channels[0].url, channels[0].headers, channels[0].name, channels[0].recovery,
                         channels[0].reminderMinutes),
              std::tuple(std::string("https://hooks.example/services/T0/B0/s3cretpath"),
                         std::string("Authorization: Bearer t0ken\nX-Team: ops"), std::string("team chat"), false, 0u));
    EXPECT_EQ(channels[1].url, "") << "the removed channel's index stays taken";
    EXPECT_EQ(channels[2].url, "smtp://mail2.example?from=v@example&to=a@example");
    EXPECT_EQ(std::tuple(channels[3].url, channels[3].name), std::tuple(std::string("ntfy+https://ntfy.example/alerts"),
                                                                       std::string("New channel")));
}

TEST_F(ChannelsDialog, deletingTheLastChannelsLeavesNoneBehindAndCancelStoresNothing)
{
    {
        ChannelsForm cancelled(*frame, prompter);
        FakeChannelsControls other;
        cancelled.init(other);
        cancelled.onDelete();
        cancelled.close();
    }
    EXPECT_EQ(stored().size(), 3u);
    form->onSelect(1);
    form->onDelete();
    EXPECT_EQ(controls.selected, 0);
    form->onDelete();
    EXPECT_EQ(controls.selected, -1);
    EXPECT_FALSE(controls.editEnabled);
    ASSERT_TRUE(form->onOk());
    EXPECT_TRUE(stored().empty());
}

TEST_F(ChannelsDialog, okRefusesWhatCannotBeSentToAndSelectsTheChannelAtFault)
{
    form->onSelect(1);
    // Part of the masked URL typed over: the **** would be sent as it is.
    controls.url.value = "smtp://alerts:****@mail3.example:587?from=v@example&to=ops@example";
    form->onSelect(0);
    controls.reminder.value = "99999";
    EXPECT_FALSE(form->onOk());
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text, "Channel chat: Please enter an integer between 0 and 10080.");
    controls.reminder.value = "10";
    EXPECT_FALSE(form->onOk());
    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(controls.selected, 1);
    EXPECT_NE(prompter.messages[1].text.find("still holds ****"), std::string::npos) << prompter.messages[1].text;
    controls.url.value = "ftp://mail.example";
    EXPECT_FALSE(form->onOk());
    EXPECT_NE(prompter.messages[2].text.find("the URL is not valid"), std::string::npos);
    controls.url.value = "http://127.0.0.1:9/hook";
    controls.headers.value = "Broken header";
    EXPECT_FALSE(form->onOk());
    controls.headers.value = "X-Token: abc";
    EXPECT_TRUE(form->onOk());
    EXPECT_EQ(stored()[2].headers, "X-Token: abc");
    EXPECT_EQ(stored()[0].reminderMinutes, 10u);
}

TEST_F(ChannelsDialog, withoutChannelsInTheProgramTheTestSaysSoAndOtherwiseNothingWaits)
{
    form->onTest();
    EXPECT_EQ(controls.status, "Test message not delivered: This program has no channels.");
}

TEST(ChannelTip, aFailingChannelTakesALineOfItsOwnInEitherLanguageWithinTheLimit)
{
    const TextLimit tip{127, TextUnit::Utf16Units};
    for (const Language language : {Language::English, Language::Japanese}) {
        LanguageFor shown(language);
        const std::string base = "Device 192.0.2.1\r\nMonitoring is running";
        const std::string line = channelTipLine("chat", loadString(sid::ChannelReasonRefused));
        EXPECT_EQ(line, language == Language::English ? "Channel chat: the connection was refused"
                                                      : "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB "
                                                        "chat: \xE6\x8E\xA5\xE7\xB6\x9A\xE3\x81\x8C\xE6\x8B\x92\xE5\x90"
                                                        "\xA6\xE3\x81\x95\xE3\x82\x8C\xE3\x81\xBE\xE3\x81\x97\xE3\x81"
                                                        "\x9F");
        EXPECT_EQ(trayTip(base, {"web"}, {line}, tip),
                  base + "\r\n" + formatText(loadString(sid::TrayTipFailing), {"web"}) + "\r\n" + line);
        // Many failing entries leave the channel its room; a second channel
        // that does not fit whole is left out.
        std::vector<std::string> entries(20, "entry-name");
        const std::string crowded = trayTip(base, entries, {line, line}, tip);
        EXPECT_LE(textLength(crowded, TextUnit::Utf16Units), 127u);
        EXPECT_EQ(crowded.substr(crowded.size() - line.size() - 2), "\r\n" + line);
        EXPECT_EQ(crowded.find(line), crowded.rfind(line));
        // A line too long for its room is cut, never the tip's limit passed.
        const std::string longLine = channelTipLine(std::string(200, 'n'), "x");
        EXPECT_LE(textLength(trayTip(base, {}, {longLine}, tip), TextUnit::Utf16Units), 127u);
    }
}

} // namespace
} // namespace vigilon::test
