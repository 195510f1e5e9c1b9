// SPDX-License-Identifier: MIT
// The configuration in the Windows registry, run under Wine in a fresh
// prefix: what saveSettings writes is read back with Wine's reg tool, value
// names, types and data, and a configuration written with reg loads.
#include "store/ChannelSettings.h"
#include "store/Settings.h"
#include "store/windows/Win32Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FrameParts.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace vigilon {
namespace {

const std::string kMonitorKeyFull = "HKLM\\Software\\Ardentis\\Vigilon\\Monitor";
const std::string kProgramKeyFull = "HKLM\\Software\\Ardentis\\Vigilon";

// Runs Wine's reg tool, without a command interpreter in between.
test::RunResult reg(std::vector<std::string> args)
{
    args.insert(args.begin(), "reg.exe");
    return test::run(args);
}

// The values of a key as "reg query" lists them ("    name    TYPE    data"):
// "TYPE data" by name.
std::map<std::string, std::string> regValues(const std::string &key)
{
    std::map<std::string, std::string> values;
    std::istringstream lines(reg({"query", key}).out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t typeAt = line.find("    REG_", 4);
        if (line.rfind("    ", 0) != 0 || typeAt == std::string::npos)
            continue;
        const std::size_t dataAt = line.find("    ", typeAt + 4);
        values[line.substr(4, typeAt - 4)] =
            line.substr(typeAt + 4, dataAt - typeAt - 4) + (dataAt == std::string::npos ? "" : " " + line.substr(dataAt + 4));
    }
    return values;
}

// The size of a value as the registry stores it, and its type.
DWORD storedSize(const wchar_t *name, DWORD &type)
{
    HKEY key = nullptr;
    DWORD size = 0xffffffffu;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Ardentis\\Vigilon\\Monitor", 0, KEY_QUERY_VALUE, &key) ==
        ERROR_SUCCESS) {
        if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
            size = 0xffffffffu;
        RegCloseKey(key);
    }
    return size;
}

TEST(RegistryStore, SavedConfigurationReadsBackWithReg)
{
    reg::Win32Registry registry;
    // Wine's reg query fails on an empty string value written without
    // its NUL, so the empty command is looked at through the API below.
    std::vector<test::StoredPort> ports = {{80, 3, 1, 250, "C:\\tools\\alert.bat %TARGET%", "HTTP(80)"},
                                           {53, 1, 0, 0, "C:\\sounds\\down.wav", "UDP(53)"}};
    ASSERT_EQ(test::storePorts(registry, ports, 7, 3, "host.example"), reg::Status::Ok);

    // The placeholder is not stored, nothing else is added.
    EXPECT_EQ(regValues(kMonitorKeyFull),
              (std::map<std::string, std::string>{
                  {"Port Count", "REG_DWORD 0x2"}, {"Interval", "REG_DWORD 0x7"}, {"Retry", "REG_DWORD 0x3"},
                  {"Target", "REG_EXPAND_SZ host.example"}, {"Port #0", "REG_DWORD 0x50"},
                  {"Threshold #0", "REG_DWORD 0xfa"}, {"Protocol #0", "REG_DWORD 0x3"},
                  {"PortName #0", "REG_EXPAND_SZ HTTP(80)"}, {"Service #0", "REG_EXPAND_SZ C:\\tools\\alert.bat %TARGET%"},
                  {"Action #0", "REG_DWORD 0x1"}, {"Active #0", "REG_DWORD 0x1"}, {"Port #1", "REG_DWORD 0x35"},
                  {"Threshold #1", "REG_DWORD 0x0"}, {"Protocol #1", "REG_DWORD 0x1"},
                  {"PortName #1", "REG_EXPAND_SZ UDP(53)"}, {"Service #1", "REG_EXPAND_SZ C:\\sounds\\down.wav"},
                  {"Action #1", "REG_DWORD 0x1"}, {"Active #1", "REG_DWORD 0x0"},
                  {"CertWarnDays #0", "REG_DWORD 0xe"}, {"CertWarnDays #1", "REG_DWORD 0xe"}}));

    // Strings without their NUL, DWORDs as 4 bytes. The registry keeps
    // strings in UTF-16, so the stored size is twice the ANSI length (an
    // ANSI read may add a NUL where the caller's buffer has room). Each
    // save runs several times, since the ANSI call would store a NUL too
    // whenever the byte after the text happened to be one.
    DWORD type = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(test::storePorts(registry, ports, 7, 3, "host.example"), reg::Status::Ok);
        ASSERT_EQ(storedSize(L"Target", type), 2u * 12u) << "save " << i;
        ASSERT_EQ(storedSize(L"PortName #0", type), 2u * 8u) << "save " << i;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    EXPECT_EQ(storedSize(L"Service #1", type), 2u * 18u);
    EXPECT_EQ(storedSize(L"Port #0", type), 4u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));

    // An empty command is stored as no bytes.
    ports[1].command.clear();
    ASSERT_EQ(test::storePorts(registry, ports, 7, 3, "host.example"), reg::Status::Ok);
    EXPECT_EQ(storedSize(L"Service #1", type), 0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
}

TEST(RegistryStore, ConfigurationWrittenWithRegLoads)
{
    reg::Win32Registry registry;
    registry.deleteKey(kMonitorKey);
    const std::vector<std::vector<std::string>> adds = {
        {"Port Count", "REG_DWORD", "1"},     {"Interval", "REG_DWORD", "12"},
        {"Retry", "REG_DWORD", "4"},          {"Target", "REG_EXPAND_SZ", "reg.example"},
        {"Port #0", "REG_DWORD", "443"},      {"Protocol #0", "REG_DWORD", "2"},
        {"Threshold #0", "REG_DWORD", "900"}, {"PortName #0", "REG_EXPAND_SZ", "TCP(443)"},
        {"Service #0", "REG_EXPAND_SZ", "C:\\bin\\page.exe %TARGET%"},
        {"Action #0", "REG_DWORD", "7"},      {"Active #0", "REG_DWORD", "0"},
    };
    for (const auto &a : adds) {
        const test::RunResult added = reg({"add", kMonitorKeyFull, "/v", a[0], "/t", a[1], "/d", a[2], "/f"});
        ASSERT_EQ(added.status, 0) << a[0] << ": " << added.out;
    }

    // (That only a service start reads the target is
    // SettingsTest.SaveWritesTheLayoutInItsOrderWithoutThePlaceholder's, that
    // an entry without one of its values is skipped
    // SettingsTest.EntryWithAMissingValueIsSkippedAndTheListClosesUp's.)
    std::string target = "127.0.0.1";
    const LoadedSettings loaded = loadSettings(registry, true, target);
    EXPECT_EQ(std::tie(target, loaded.intervalSeconds, loaded.retryLimit), std::tuple("reg.example", 12u, 4u));
    ASSERT_EQ(loaded.ports.size(), 1u);
    const MonitorPort &first = *loaded.ports[0];
    // reg stores the strings with their NUL; the texts end before it.
    EXPECT_EQ(std::tie(first.port, first.protocol, first.threshold, first.name, first.command, first.action,
                       first.active),
              std::tuple(443u, 2u, 900u, "TCP(443)", "C:\\bin\\page.exe %TARGET%", 7u, 0));
}

// The values read in one go are those read one by one: names in their
// spelling, types, exact bytes (a string without its NUL). A value too large
// for the program fails the read in one go as it fails alone, and the load
// then reads value by value.
TEST(RegistryStore, AllValuesAtOnceAreTheValuesOneByOne)
{
    reg::Win32Registry registry;
    ASSERT_EQ(test::storePorts(registry, {{80, 3, 1, 250, "C:\\tools\\alert.bat %TARGET%", "HTTP(80)"}}, 7, 3,
                               "host.example"),
              reg::Status::Ok);
    auto key = registry.createKey("Software\\Ardentis\\Vigilon\\Monitor");
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setValue("Mixed Case", reg::RegSz, reg::stringBytes("no NUL")), reg::Status::Ok);
    std::vector<std::pair<std::string, reg::Value>> atOnce;
    ASSERT_EQ(key->allValues(atOnce), reg::Status::Ok);
    const std::vector<std::string> names = key->valueNames();
    ASSERT_EQ(atOnce.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        reg::Value one;
        ASSERT_EQ(key->queryValue(names[i], one), reg::Status::Ok) << names[i];
        EXPECT_EQ(atOnce[i].first, names[i]);
        EXPECT_EQ(atOnce[i].second.type, one.type) << names[i];
        EXPECT_EQ(atOnce[i].second.data, one.data) << names[i];
    }

    ASSERT_EQ(key->setValue("Huge", reg::RegBinary, std::vector<std::uint8_t>(100000, 7)), reg::Status::Ok);
    EXPECT_EQ(key->allValues(atOnce), reg::Status::TooLarge);
    std::string target;
    reg::Status status = reg::Status::Ok;
    const LoadedSettings loaded = loadSettings(registry, true, target, &status);
    EXPECT_EQ(status, reg::Status::Ok);
    ASSERT_EQ(loaded.ports.size(), 1u);
    EXPECT_EQ(loaded.ports[0]->name, "HTTP(80)");
    EXPECT_EQ(target, "host.example");
}

// A channel's URL is kept encrypted for the machine: reg shows no password,
// the store reads it back, and one written in clear with reg is read and
// encrypted by the next save.
TEST(RegistryStore, ChannelUrlsAreNeverStoredInClear)
{
    reg::Win32Registry registry;
    const std::string url = "smtp://ops:Hunter2pw@mail.example?from=v@example.org&to=a@example.org";
    const std::string header = "Authorization: Bearer Hunter3tok";
    ASSERT_EQ(saveChannels(registry, {{url, "mail", true, 30, {}}, {"https://hooks.example/x", "hook", false, 0, header}}),
              reg::Status::Ok);
    std::map<std::string, std::string> values = regValues(kMonitorKeyFull);
    ASSERT_EQ(values.count("Channel #0"), 1u);
    EXPECT_EQ(values["Channel #0"].rfind("REG_SZ dpapi:", 0), 0u) << values["Channel #0"];
    EXPECT_EQ(values["Channel #0"].find("Hunter2pw"), std::string::npos);
    EXPECT_EQ(values["Channel Headers #1"].rfind("REG_SZ dpapi:", 0), 0u) << values["Channel Headers #1"];
    EXPECT_EQ(values["Channel Headers #1"].find("Hunter3tok"), std::string::npos);
    EXPECT_EQ(values["Channel Name #0"], "REG_SZ mail");
    LoadedChannels loaded = loadChannels(registry);
    ASSERT_EQ(loaded.channels.size(), 2u);
    EXPECT_EQ(loaded.channels[0].url, url);
    EXPECT_EQ(loaded.channels[1].headers, header);
    EXPECT_FALSE(loaded.clearStored);

    ASSERT_EQ(reg({"add", kMonitorKeyFull, "/v", "Channel #0", "/t", "REG_SZ", "/d", "https://hooks.example/x", "/f"})
                  .status,
              0);
    loaded = loadChannels(registry);
    ASSERT_EQ(loaded.channels.size(), 2u);
    EXPECT_EQ(loaded.channels[0].url, "https://hooks.example/x");
    EXPECT_TRUE(loaded.clearStored);
    ASSERT_EQ(saveChannels(registry, loaded.channels), reg::Status::Ok);
    EXPECT_EQ(regValues(kMonitorKeyFull)["Channel #0"].rfind("REG_SZ dpapi:", 0), 0u);
    EXPECT_EQ(loadChannels(registry).channels[0].url, "https://hooks.example/x");
}

// An entry's password is kept as the channels' URLs are: encrypted, read
// back, and one written in clear with reg encrypted by the next save.
TEST(RegistryStore, EntryPasswordsAreNeverStoredInClear)
{
    reg::Win32Registry registry;
    ASSERT_EQ(test::storePorts(registry, {{443, 4, 1, 0, "", "HTTPS(443)"}}, 7, 3, "host.example"), reg::Status::Ok);
    std::string target;
    StoredValues stored;
    LoadedSettings loaded = loadSettings(registry, false, target, nullptr, &stored);
    ASSERT_EQ(loaded.ports.size(), 1u);
    loaded.ports[0]->request.user = "ops";
    loaded.ports[0]->request.password = "Hunter4pw";
    appendPlaceholder(loaded.ports);
    ASSERT_EQ(saveSettings(registry, target, 7, 3, loaded.ports, &stored), reg::Status::Ok);
    std::map<std::string, std::string> values = regValues(kMonitorKeyFull);
    EXPECT_EQ(values["User #0"], "REG_SZ ops");
    EXPECT_EQ(values["Password #0"].rfind("REG_SZ dpapi:", 0), 0u) << values["Password #0"];
    EXPECT_EQ(values["Password #0"].find("Hunter4pw"), std::string::npos);
    EXPECT_EQ(loadSettings(registry, false, target).ports[0]->request.password, "Hunter4pw");

    ASSERT_EQ(reg({"add", kMonitorKeyFull, "/v", "Password #0", "/t", "REG_SZ", "/d", "Hunter5pw", "/f"}).status, 0);
    StoredValues again;
    loaded = loadSettings(registry, false, target, nullptr, &again);
    ASSERT_EQ(loaded.ports.size(), 1u);
    EXPECT_EQ(loaded.ports[0]->request.password, "Hunter5pw");
    appendPlaceholder(loaded.ports);
    ASSERT_EQ(saveSettings(registry, target, 7, 3, loaded.ports, &again), reg::Status::Ok);
    EXPECT_EQ(regValues(kMonitorKeyFull)["Password #0"].rfind("REG_SZ dpapi:", 0), 0u);
}

TEST(RegistryStore, LogonFlagIsReadAndClearedAndItsKeyNeverMade)
{
    reg::Win32Registry registry;
    registry.deleteKey(kProgramKey);
    EXPECT_NE(setLogonFlag(registry, 1), reg::Status::Ok);
    EXPECT_NE(reg({"query", kProgramKeyFull}).status, 0) << "the key was created";

    ASSERT_EQ(reg({"add", kProgramKeyFull, "/f"}).status, 0);
    ASSERT_EQ(setLogonFlag(registry, 1), reg::Status::Ok);
    EXPECT_EQ(regValues(kProgramKeyFull)["Logon"], "REG_DWORD 0x1");
    std::uint32_t previous = 0;
    ASSERT_EQ(takeLogonFlag(registry, previous), reg::Status::Ok);
    EXPECT_EQ(previous, 1u);
    EXPECT_EQ(regValues(kProgramKeyFull)["Logon"], "REG_DWORD 0x0");
}

} // namespace
} // namespace vigilon
