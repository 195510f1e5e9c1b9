// SPDX-License-Identifier: MIT
// Draws every window of the Windows front end over the test fakes and saves
// each as it shows on the screen, as BMP files for review: the main dialog
// (stopped with rows in every state, with the balloon, monitoring,
// enlarged), the port settings dialog (adding, editing), the target host
// dialog, the about box, the exit question, the response monitor dialog and
// a graph window with samples; with a kept history, the uptimes, an entry's
// outage list and its graph window's lines. Run it on a display
// (screens.sh).
// Usage: vigilon-screens OUT-DIR
#include "tests/support/FrameTestPeer.h"
#include "base/StringTable.h"
#include "base/TextFormat.h"
#include "app/text/FailureText.h"
#include "win/WinText.h"
#include "win/GraphResources.h"
#include "win/GraphWindows.h"
#include "win/ResponseGraphWnd.h"
#include "app/text/HistoryText.h"
#include "tests/support/FakeEventLoop.h"
#include "tests/support/FakeHistory.h"
#include "tests/support/FrameParts.h"
#include "win/BalloonWnd.h"
#include "win/DialogIds.h"
#include "win/OutageListDlg.h"
#include "win/PortSettingsDlg.h"
#include "win/TargetHostDlg.h"
#include "win/ChannelsDlg.h"
#include "app/ChannelService.h"
#include "store/ChannelSettings.h"
#include "win/WinDialogs.h"

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>

using namespace vigilon;
using namespace vigilon::test;

namespace {
std::string outDir = ".";
int failures = 0;

// Runs the thread's messages for ms milliseconds.
void pump(DWORD ms)
{
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < ms) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The screen's pixels in r, as a 24-bit BMP file.
void saveScreen(RECT r, const std::string &name)
{
    const int width = r.right - r.left, height = r.bottom - r.top;
    const std::string path = outDir + "\\" + name + ".bmp";
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    const DWORD stride = static_cast<DWORD>((width * 3 + 3) & ~3);
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    const int lines = GetDIBits(memory, picture, 0, static_cast<UINT>(height), pixels.data(),
                                reinterpret_cast<BITMAPINFO *>(&info), DIB_RGB_COLORS);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof info;
    file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
    std::FILE *out = std::fopen(path.c_str(), "wb");
    if (lines != height || !out || std::fwrite(&file, sizeof file, 1, out) != 1 ||
        std::fwrite(&info, sizeof info, 1, out) != 1 || std::fwrite(pixels.data(), pixels.size(), 1, out) != 1) {
        std::fprintf(stderr, "vigilon-screens: cannot write %s\n", path.c_str());
        ++failures;
    } else {
        std::printf("%s\n", path.c_str());
    }
    if (out)
        std::fclose(out);
}

// The window's client area on the screen: without a window manager on the
// display its frame and caption are not drawn.
RECT outer(HWND window)
{
    RECT r{};
    GetClientRect(window, &r);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT *>(&r), 2);
    return r;
}

// Shows a window above the others, lets it paint and saves it.
void shoot(HWND window, const std::string &name)
{
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    pump(400);
    saveScreen(outer(window), name);
}

// A modal dialog, shot from its own loop and then cancelled; before(d)
// runs first.
struct ModalShot {
    std::wstring title;
    std::string name;
    void (*before)(HWND) = nullptr;
    int ticks = 0;
} modal;

void CALLBACK shootModal(HWND, UINT, UINT_PTR, DWORD)
{
    HWND d = FindWindowW(nullptr, modal.title.c_str());
    if (!d || !IsWindowVisible(d))
        return;
    ++modal.ticks;
    if (modal.ticks == 1 && modal.before)
        modal.before(d);
    if (modal.ticks == 4) {
        saveScreen(outer(d), modal.name);
        EndDialog(d, IDCANCEL);
    }
}

template <typename Run>
void shootModal(const std::string &title, const std::string &name, Run run, void (*before)(HWND) = nullptr)
{
    modal = ModalShot{win::widen(title), name, before, 0};
    const UINT_PTR timer = SetTimer(nullptr, 0, 150, shootModal);
    run();
    KillTimer(nullptr, timer);
    if (modal.ticks < 4) {
        std::fprintf(stderr, "vigilon-screens: no %s\n", name.c_str());
        ++failures;
    }
}

struct Screens : VirtualTime, FrameParts {
    Screens() : FrameParts(loop, clock) {}
};

// A kept history of the list below: uptimes and a few outages, the newest
// still under way.
UptimeView keptHistory(FakeHistory *kept = nullptr)
{
    const std::int64_t now = 1765000000000;
    const UptimeView web{0.99931, 0.99996, 0.9987,
                         {{now - 300000, 0, false, FailureReason::of(FailureKind::TimedOut), true},
                          {now - 7200000, now - 7080000, false, FailureReason::httpStatus(503), true},
                          {now - 90000000, now - 89000000, true, FailureReason::of(FailureKind::Refused), false}}};
    if (kept) {
        kept->uptimes[FakeHistory::key("Generic TCP (80)", 80)] = UptimeView{1, 1, 1, {}};
        kept->uptimes[FakeHistory::key("HTTP (8080)", 8080, Http, "web-1.example")] = web;
        kept->outages[FakeHistory::key("HTTP (8080)", 8080, Http, "web-1.example")] = web.lastOutages;
    }
    return web;
}
// The loop the outage list's answer comes from.
FakeEventLoop *historyLoop = nullptr;

void mainDialog()
{
    Screens s;
    s.storeConfiguration({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"},
                          {8080, Http, 1, 200, "C:\\tools\\notify.bat %TARGET%", "HTTP (8080)", "web-1.example"},
                          {53, GenericUdp, 1, 0, "", "Generic UDP (53)", "::1"},
                          {7, Ping, 1, 0, "", "PING"},
                          {25, GenericTcp, 0, 0, "", "Generic TCP (25)"},
                          {110, GenericTcp, 0, 0, "", "Generic TCP (110)"}});
    s.clock.wallSeconds = 1765000000u;
    FakeHistory kept(s.loop);
    keptHistory(&kept);
    s.history = &kept;
    historyLoop = &s.loop;
    Prompter &prompter = s.prompter;
    s.fakeUi.makeDialog = [&prompter](DialogFace &f, std::shared_ptr<MainDialogController> rules) {
        return win::makeMainDialog(f, std::move(rules), prompter);
    };
    CMainFrame &frame = s.makeFrame(false, "127.0.0.1");
    HWND d = FindWindowW(L"#32770", L"Lumivane - 127.0.0.1");
    if (!d) {
        std::fputs("vigilon-screens: no main dialog\n", stderr);
        ++failures;
        return;
    }
    PortList &ports = FrameTestPeer::ports(frame);
    const std::tuple<std::size_t, PortStatus, std::uint32_t, std::uint32_t, std::uint32_t> states[] = {
        {0, Ok, 1, 0, 0}, {1, Warning, 340, 0, 0}, {2, Failed, 0, 3, 1764990000u}, {5, Failed, 0, 1, 1764980000u}};
    for (const auto &[row, status, response, errors, lastError] : states)
        std::tie(ports[row]->status, ports[row]->responseTime, ports[row]->errorCount, ports[row]->lastErrorTime) =
            std::tuple(status, response, errors, lastError);
    for (std::size_t i = 0; i < ports.size(); ++i)
        frame.mainDialog()->updateRow(static_cast<int>(i), frame.entryView(i));
    frame.mainDialog()->setRowImage(3, ImageChecking);
    SetWindowPos(d, nullptr, 40, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    shoot(d, "main-stopped");
    // The uptimes, wide enough to show the last column, and an entry's
    // outages.
    s.loop.runPosted();
    RECT stopped = outer(d);
    SetWindowPos(d, nullptr, 0, 0, 960, stopped.bottom - stopped.top, SWP_NOMOVE | SWP_NOZORDER);
    shoot(d, "main-uptime");
    SetWindowPos(d, nullptr, 0, 0, stopped.right - stopped.left, stopped.bottom - stopped.top, SWP_NOMOVE | SWP_NOZORDER);
    shootModal(
        formatText(loadString(sid::OutageListTitle), {"HTTP (8080)"}), "outage-list",
        [&] { win::runOutageListDialog(nullptr, frame, prompter, frame.entryView(1).id, "HTTP (8080)"); },
        [](HWND) { historyLoop->runPosted(); });

    // The balloon as the list shows it, over a row.
    win::CBalloonWnd hint;
    hint.createHint(d, GetModuleHandleW(nullptr));
    hint.setFont(win::loadWString(sid::UiFontFace), 14, 0, false, false);
    RECT listRect = outer(GetDlgItem(d, IDC_PORT_LIST));
    hint.showHint(win::widen(loadString(sid::ListHintEntries)), POINT{listRect.left + 420, listRect.top + 70});
    pump(900);
    RECT both = outer(d);
    both.top = std::max(0L, both.top - 60);
    saveScreen(both, "main-balloon");
    hint.hideHint();

    SendMessageW(d, WM_COMMAND, IDOK, 0);
    s.clock.wallSeconds += 93784u;
    s.loop.fire(&frame, 1);
    shoot(d, "main-monitoring");
    SetWindowPos(d, nullptr, 0, 0, 760, 420, SWP_NOMOVE | SWP_NOZORDER);
    shoot(d, "main-enlarged");
    MINMAXINFO least{};
    SendMessageW(d, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&least));
    SetWindowPos(d, nullptr, 0, 0, least.ptMinTrackSize.x, least.ptMinTrackSize.y, SWP_NOMOVE | SWP_NOZORDER);
    shoot(d, "main-smallest");

    auto about = win::makeAboutBox(frame);
    if (about) {
        about->show();
        shoot(FindWindowW(L"#32770", win::loadWString(sid::AboutCaption).c_str()), "about");
    }
}

void formDialogs()
{
    FakePrompter prompter;
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-add", [&] {
        PortSettingsForm add;
        add.targetHost = "127.0.0.1";
        win::runPortSettingsDialog(nullptr, add, prompter);
    });
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-edit", [&] {
        PortSettingsForm edit;
        std::tie(edit.port, edit.protocol, edit.command, edit.threshold, edit.existingEntry) =
            std::tuple(8080, Http, "C:\\tools\\notify.bat %TARGET%", 200, 1);
        edit.httpStatus = "200,204,300-399";
        edit.host = "web-1.example";
        edit.channelList = PortSettingsForm::channelChoices(
            {{"https://hooks.example/team/s3cret", "Team chat", false, 0, {}},
             {"smtp://ops:pw@mail.example:587?from=vigilon@example.com&to=oncall@example.com&tls=starttls", "", false,
              0, {}}});
        edit.channels = std::vector<std::uint32_t>{1};
        win::runPortSettingsDialog(nullptr, edit, prompter);
    });
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-https", [&] {
        PortSettingsForm https;
        std::tie(https.port, https.protocol, https.certWarnDays, https.existingEntry) = std::tuple(443, Https, 30, 1);
        https.targetHost = "127.0.0.1";
        https.httpStatus = "2xx-3xx";
        https.request.method = MethodGet;
        https.request.path = "/status";
        https.request.headers = "Accept: text/html";
        https.request.contentRule = ContentRule::fromText("contains:Welcome");
        https.request.user = "monitor";
        https.request.password = "stored";
        win::runPortSettingsDialog(nullptr, https, prompter);
    });
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-udp", [&] {
        PortSettingsForm udp;
        std::tie(udp.port, udp.protocol, udp.existingEntry, udp.name) = std::tuple(123, GenericUdp, 1, "Time server");
        std::tie(udp.udpMode, udp.udpPayload, udp.intervalSeconds, udp.timeoutMs) =
            std::tuple(UdpExpectReply, "hex:1b 00 00 00", 60, 1500);
        udp.targetHost = "127.0.0.1";
        win::runPortSettingsDialog(nullptr, udp, prompter);
    });
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-dns", [&] {
        PortSettingsForm dns;
        std::tie(dns.port, dns.protocol, dns.existingEntry) = std::tuple(53, Dns, 1);
        dns.targetHost = "127.0.0.1";
        std::tie(dns.dnsName, dns.dnsType, dns.dnsExpect) = std::tuple("example.com", "MX", "=10 mail.example.com");
        win::runPortSettingsDialog(nullptr, dns, prompter);
    });
    shootModal(loadString(sid::PortSettingsCaption), "port-settings-push", [&] {
        PortSettingsForm push;
        std::tie(push.port, push.protocol, push.existingEntry) = std::tuple(1, Push, 1);
        push.pushToken = "Xq7cR2mVb9LkT0aZpW4sN8dYhJ3eF6uG";
        push.stableId = "push-8c1f0e2b9d7a4365";
        push.serverAddress = "192.0.2.10:9464";
        win::runPortSettingsDialog(nullptr, push, prompter);
    });
    shootModal(loadString(sid::TargetHostCaption), "target-host", [&] {
        TargetHostForm host;
        host.host = "192.0.2.10";
        win::runTargetHostDialog(nullptr, host, prompter);
    });
    shootModal(loadString(sid::ExitCaption), "exit-question", [] {
        MessageBoxW(nullptr, win::widen(loadString(sid::ConfirmExitWhileMonitoring)).c_str(),
                    win::widen(loadString(sid::ExitCaption)).c_str(), MB_YESNO | MB_ICONEXCLAMATION);
    });
    ResponseGraphParams params;
    params.seriesNames = "HTTP (8080)";
    params.alpha = 200;
    params.maxHistory = 200;
    shootModal(loadString(sid::ResponseMonitorCaption), "response-monitor", [&] { win::runResponseMonitorDialog(prompter, params); });
    shootModal(
        loadString(sid::ResponseMonitorCaption), "response-monitor-recording", [&] { win::runResponseMonitorDialog(prompter, params); },
        [](HWND d) {
            CheckDlgButton(d, IDC_RM_RECORD, BST_CHECKED);
            SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_RM_RECORD, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(d, IDC_RM_RECORD)));
        });
}

void graphWindow()
{
    // A threshold, answers above and below it and a declared failure; the
    // elapsed time has been counted.
    FakePrompter prompter;
    FakeClock clock;
    clock.wallSeconds = 1765000000u;
    ResponseGraphParams p;
    std::tie(p.fontFace, p.warningThreshold, p.alpha, p.targetHost, p.sourceHost, p.seriesNames, p.maxHistory) =
        std::tuple(loadString(sid::UiFontFace), 120u, 200u, "192.0.2.10", "testhost", "HTTP (8080)", 200u);
    auto graph = win::makeResponseGraphWindow(clock, prompter, p, nullptr);
    if (!graph) {
        std::fputs("vigilon-screens: no graph window\n", stderr);
        ++failures;
        return;
    }
    HWND window = dynamic_cast<win::CResponseGraphWnd &>(*graph).hwnd();
    graph->show();
    for (std::uint32_t v : {40, 55, 48, 90, 130, 160, 110, 70, 0, 0, 65, 58, 62, 150, 95, 80, 75, 60}) {
        graph->addSample(v);
        clock.wallSeconds += 5;
    }
    // At the size it opens with, once the elapsed time shows.
    graph->setFailureReason(graphReasonLine(FailureReason::unreachable(11, 0)));
    SetWindowPos(window, nullptr, 40, 40, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    pump(1200);
    clock.wallSeconds += 3725;
    pump(2300);
    shoot(window, "graph-window-default");
    RECT r = outer(window);
    SetWindowPos(window, nullptr, 40, 40, r.right - r.left + 80, r.bottom - r.top + 40, SWP_NOZORDER);
    pump(2500);
    shoot(window, "graph-window");
    // The kept history's uptimes and last outages.
    graph->setHistoryLines(graphHistoryLines(keptHistory(), 1765000000000));
    pump(500);
    shoot(window, "graph-window-history");
}
} // namespace

// The Channels dialog over the program's channels: one that failed a real
// delivery (nothing listens on its port), one never used.
void channelsDialog()
{
    Screens s;
    s.storeConfiguration({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"}});
    saveChannels(s.registry, {{"http://ops:pa55@127.0.0.1:9/hooks/T0/s3cret", "ops chat", true, 60,
                               "Authorization: Bearer t0ken"},
                              {"smtp://alerts@mail.example?from=vigilon@example&to=ops@example", "", false, 0, {}}});
    auto service = ChannelService::create(s.loop, s.clock, s.registry, {});
    s.channels = service.get();
    CMainFrame &frame = s.makeFrame(false, "127.0.0.1");
    service->roundChanged({{1, "Generic TCP (80)", true, FailureReason::of(FailureKind::Refused), ""}}, {});
    for (int i = 0; i < 300 && service->views()[0].lastFailure == 0; ++i)
        Sleep(20);
    s.loop.runPosted();
    ChannelsForm form(frame, s.prompter);
    shootModal(loadString(sid::ChannelsCaption), "channels",
               [&] { win::runChannelsDialog(nullptr, form, s.prompter); });
    form.close();
    // The frame asks the channels how they are until it goes.
    s.frame.reset();
}

int main(int argc, char **argv)
{
    if (argc > 1)
        outDir = argv[1];
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    mainDialog();
    formDialogs();
    channelsDialog();
    graphWindow();
    return failures == 0 ? 0 : 1;
}
