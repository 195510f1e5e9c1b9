// SPDX-License-Identifier: MIT
// Message channels and the entries' lists of them in the SQLite store: what
// a save writes, what a load makes of it, and that a store without them is
// read and written as it always was.
#include "store/ChannelSettings.h"
#include "store/Settings.h"
#include "store/posix/SqliteRegistry.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <tuple>

namespace vigilon {
namespace {

using reg::SqliteRegistry;
using reg::Status;

class ChannelStoreTest : public ::testing::Test {
protected:
    std::unique_ptr<SqliteRegistry> open()
    {
        auto store = SqliteRegistry::open(dir_.path() + "/registry.sqlite");
        EXPECT_TRUE(store);
        return store;
    }
    // The configuration key's value names, in the order first set.
    std::vector<std::string> names(reg::Registry &store)
    {
        auto key = store.openKey(kMonitorKey, reg::KeyQueryValue);
        return key ? key->valueNames() : std::vector<std::string>{};
    }
    Status setText(reg::Registry &store, const std::string &name, const std::string &text)
    {
        return store.transact([&] {
            auto key = store.createKey(kMonitorKey);
            return key ? key->setValue(name, reg::RegSz, reg::stringBytes(text)) : Status::IoError;
        });
    }
    test::TempDir dir_;
};

bool hasChannelValue(const std::vector<std::string> &names)
{
    return std::any_of(names.begin(), names.end(), [](const std::string &n) { return n.rfind("Channel", 0) == 0; });
}

TEST_F(ChannelStoreTest, aStoreWithoutChannelsLoadsNoneAndItsSavesWriteNoChannelValues)
{
    auto store = open();
    EXPECT_TRUE(loadChannels(*store).channels.empty());
    ASSERT_EQ(saveSettings(*store, "target", 5, 1, test::markedPorts(3)), Status::Ok);
    std::string target;
    StoredValues stored;
    const LoadedSettings loaded = loadSettings(*store, true, target, nullptr, &stored);
    ASSERT_EQ(loaded.ports.size(), std::size_t(test::kMarkedEntries));
    for (const auto &entry : loaded.ports)
        EXPECT_FALSE(entry->channels) << entry->name;
    // A second save of what was loaded writes nothing new, and neither
    // adds a channel value.
    PortList ports = test::markedPorts(3);
    const std::size_t before = names(*store).size();
    ASSERT_EQ(saveSettings(*store, "target", 5, 1, ports, &stored), Status::Ok);
    EXPECT_EQ(names(*store).size(), before);
    EXPECT_FALSE(hasChannelValue(names(*store)));
    EXPECT_TRUE(loadChannels(*store).channels.empty());
}

TEST_F(ChannelStoreTest, channelsAreKeptWholeAndARemovedOneLeavesNoUrlBehind)
{
    auto store = open();
    const std::vector<ChannelSetting> three = {
        {"https://hooks.example/services/T1/B2/secret", "chat", true, 0, "Authorization: Bearer t0ken\nX-Team: ops"},
        {"smtp://ops:pa%40ss@mail.example:587?from=vigilon@example.org&to=a@example.org,b@example.org", "mail",
         false, 120, {}},
        {"ntfy+https://ntfy.example/alerts", "phone", true, 15, {}},
    };
    ASSERT_EQ(saveChannels(*store, three), Status::Ok);
    LoadedChannels loaded = loadChannels(*store);
    ASSERT_EQ(loaded.channels.size(), 3u);
    const auto fields = [](const ChannelSetting &c) {
        return std::tie(c.url, c.name, c.recovery, c.reminderMinutes, c.headers);
    };
    for (std::size_t c = 0; c < 3; ++c)
        EXPECT_EQ(fields(loaded.channels[c]), fields(three[c])) << c;
    EXPECT_FALSE(loaded.clearStored);
    // Only the channel with headers has the value.
    const std::vector<std::string> stored = names(*store);
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                            [](const std::string &n) { return n.rfind("Channel Headers", 0) == 0; }),
              1);

    ASSERT_EQ(saveChannels(*store, {three[0]}), Status::Ok);
    EXPECT_EQ(loadChannels(*store).channels.size(), 1u);
    for (const std::string &name : names(*store))
        EXPECT_TRUE(name.find("#1") == std::string::npos && name.find("#2") == std::string::npos) << name;

    // Values written by hand: a count beyond what is there, a number as
    // text, a channel without a URL keeps its index empty.
    ASSERT_EQ(setText(*store, "Channel Count", "3"), Status::Ok);
    ASSERT_EQ(setText(*store, "Channel Reminder #2", "30"), Status::Ok);
    ASSERT_EQ(setText(*store, "Channel #2", "slack+https://chat.example/hooks/x"), Status::Ok);
    loaded = loadChannels(*store);
    ASSERT_EQ(loaded.channels.size(), 3u);
    EXPECT_TRUE(loaded.channels[1].url.empty());
    EXPECT_EQ(loaded.channels[2].url, "slack+https://chat.example/hooks/x");
    EXPECT_EQ(loaded.channels[2].reminderMinutes, 30u);
}

TEST_F(ChannelStoreTest, anEntrysChannelListIsReadSavedAndRemovedWhenItUsesAllAgain)
{
    auto store = open();
    PortList ports = test::markedPorts(4, 3);
    ports[0]->channels = std::vector<std::uint32_t>{2, 0};
    ports[1]->channels = std::vector<std::uint32_t>{};
    StoredValues stored;
    ASSERT_EQ(saveSettings(*store, "target", 5, 1, ports, &stored), Status::Ok);

    std::string target;
    LoadedSettings loaded = loadSettings(*store, true, target, nullptr, &stored);
    ASSERT_EQ(loaded.ports.size(), 3u);
    EXPECT_EQ(loaded.ports[0]->channels, (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(loaded.ports[1]->channels, std::vector<std::uint32_t>{});
    EXPECT_FALSE(loaded.ports[2]->channels);
    EXPECT_TRUE(usesChannel(loaded.ports[0]->channels, 2));
    EXPECT_FALSE(usesChannel(loaded.ports[0]->channels, 1));
    EXPECT_FALSE(usesChannel(loaded.ports[1]->channels, 0));
    EXPECT_TRUE(usesChannel(loaded.ports[2]->channels, 7));

    // Back to every channel: the value goes, also from a save that knows
    // the store only by what it loaded.
    PortList again = test::markedPorts(4, 3);
    ASSERT_EQ(saveSettings(*store, "target", 5, 1, again, &stored), Status::Ok);
    for (const std::string &name : names(*store))
        EXPECT_EQ(name.rfind("Channels", 0), std::string::npos) << name;

    // A hand-written list with blanks is read; one that is no list reads
    // as every channel.
    ASSERT_EQ(setText(*store, "Channels #0", " 1 , 3"), Status::Ok);
    ASSERT_EQ(setText(*store, "Channels #1", "1;3"), Status::Ok);
    loaded = loadSettings(*store, true, target);
    EXPECT_EQ(loaded.ports[0]->channels, (std::vector<std::uint32_t>{1, 3}));
    EXPECT_FALSE(loaded.ports[1]->channels);
}

} // namespace
} // namespace vigilon
