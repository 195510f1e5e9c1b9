// SPDX-License-Identifier: MIT
// Renders every dialog of the program into PNG files for review: the main
// dialog with rows in every state (stopped, monitoring, enlarged), the port
// settings dialog for adding and editing, the target host dialog, the about
// box, a visible balloon over the list, the exit question, the response
// monitor settings dialog and a graph window with samples; with a kept
// history, the uptimes, an entry's outage list and its graph window's lines.
#include "base/Language.h"
#include "tests/support/FrameTestPeer.h"
#include "base/StringTable.h"
#include "app/text/FailureText.h"
#include "app/text/HistoryText.h"
#include "qt/OutageListDlg.h"
#include "qt/ResponseGraphWnd.h"
#include "tests/support/FakeHistory.h"
#include "qt/ResponseMonitorDlg.h"
#include "tests/qt/UiFakes.h"
#include "qt/BalloonWnd.h"
#include "qt/PortListCtrl.h"
#include "qt/PortSettingsDlg.h"
#include "qt/TargetHostDlg.h"
#include "qt/ChannelsDlg.h"
#include "app/ChannelService.h"
#include "store/ChannelSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTranslator>

#include <cstdio>
#include <tuple>

using namespace vigilon;
using namespace vigilon::test;

namespace {
QString outDir;
int failures = 0;

void save(const QPixmap &pixmap, const QString &name)
{
    const QString path = QDir(outDir).filePath(name + QStringLiteral(".png"));
    if (pixmap.isNull() || !pixmap.save(path)) {
        std::fprintf(stderr, "vigilon-screens: cannot write %s\n", qPrintable(path));
        ++failures;
        return;
    }
    std::printf("%s\n", qPrintable(path));
}

void settle(QWidget *w)
{
    w->show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void shoot(QWidget *w, const QString &name)
{
    settle(w);
    save(w->grab(), name);
}

// A kept history of the list below: uptimes and a few outages, the newest
// still under way.
UptimeView keptHistory(FakeHistory &kept)
{
    const std::int64_t now = 1765000000000;
    const UptimeView web{0.99931, 0.99996, 0.9987,
                         {{now - 300000, 0, false, FailureReason::of(FailureKind::TimedOut), true},
                          {now - 7200000, now - 7080000, false, FailureReason::httpStatus(503), true},
                          {now - 90000000, now - 89000000, true, FailureReason::of(FailureKind::Refused), false}}};
    kept.uptimes[FakeHistory::key("Generic TCP (80)", 80)] = UptimeView{1, 1, 1, {}};
    kept.uptimes[FakeHistory::key("HTTP (8080)", 8080, Http, "web-1.example")] = web;
    kept.outages[FakeHistory::key("HTTP (8080)", 8080, Http, "web-1.example")] = web.lastOutages;
    return web;
}

// The list in every state a row can show.
void fillStates(UiHarness &h)
{
    h.store({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"},
             {8080, Http, 1, 200, "notify-send %TARGET%", "HTTP (8080)", "web-1.example"},
             {53, GenericUdp, 1, 0, "", "Generic UDP (53)", "::1"},
             {7, Ping, 1, 0, "", "PING"},
             {25, GenericTcp, 0, 0, "", "Generic TCP (25)"},
             {110, GenericTcp, 0, 0, "", "Generic TCP (110)"}});
    h.clock.wallSeconds = 1765000000u;
    h.create();
    PortList &ports = FrameTestPeer::ports(h.frame());
    // Row, status, response time, error count, last error time; row 5 is
    // not ticked and shows as idle.
    const std::tuple<std::size_t, PortStatus, std::uint32_t, std::uint32_t, std::uint32_t> states[] = {
        {0, Ok, 1, 0, 0}, {1, Warning, 340, 0, 0}, {2, Failed, 0, 3, 1764990000u}, {5, Failed, 0, 1, 1764980000u}};
    for (const auto &[row, status, response, errors, lastError] : states)
        std::tie(ports[row]->status, ports[row]->responseTime, ports[row]->errorCount, ports[row]->lastErrorTime) =
            std::tuple(status, response, errors, lastError);
    // The failed UDP entry is quiet.
    ports[2]->quiet = true;
    for (std::size_t i = 0; i < ports.size(); ++i)
        h.frame().mainDialog()->updateRow(static_cast<int>(i), h.frame().entryView(i));
    h.frame().mainDialog()->setRowImage(3, ImageChecking);
}
} // namespace

int main(int argc, char **argv)
{
    qputenv("TZ", "UTC");
    QApplication app(argc, argv);
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::current().filePath(QStringLiteral("screens"));
    QDir().mkpath(outDir);
    QTranslator qtJapanese;
    // Qt's own texts follow the interface's language, as in the program.
    if (currentLanguage() == Language::Japanese) {
        if (qtJapanese.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&qtJapanese);
        else
            std::fprintf(stderr, "vigilon-screens: no Japanese Qt translation; standard buttons stay English\n");
    }

    {
        UiHarness h;
        fillStates(h);
        CMonitorDlg &d = h.dialog();
        shoot(&d, QStringLiteral("main-stopped"));

        // A visible balloon over the list, drawn into the dialog's picture.
        settle(&d);
        CBalloonWnd *hint = d.list()->hintWindow();
        const QPoint anchor = d.list()->mapTo(&d, QPoint(420, 70));
        hint->showHint(d.currentHintText(), d.mapToGlobal(anchor));
        QEventLoop wait;
        QTimer::singleShot(hint->showDelay() + 200, &wait, &QEventLoop::quit);
        wait.exec();
        // The balloon is a window of its own: draw both on one canvas.
        const QRect dialogRect(QPoint(0, 0), d.size());
        const QRect hintRect(d.mapFromGlobal(hint->pos()), hint->size());
        const QRect all = dialogRect.united(hintRect).adjusted(-8, -8, 8, 8);
        QPixmap withHint(all.size());
        withHint.fill(QColor(90, 110, 130));
        {
            QPainter p(&withHint);
            p.translate(-all.topLeft());
            p.drawPixmap(0, 0, d.grab());
            p.setClipRegion(hint->mask().translated(hintRect.topLeft()));
            p.drawPixmap(hintRect.topLeft(), hint->grab());
        }
        save(withHint, QStringLiteral("main-balloon"));
        hint->hideHint();

        // The list's context menu on the first row, drawn into the dialog's
        // picture as well.
        d.list()->setCurrentCell(0, 0);
        QTimer::singleShot(300, [&d] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            const QRect dialogRect(QPoint(0, 0), d.size());
            const QRect menuRect(d.mapFromGlobal(menu->pos()), menu->size());
            const QRect all = dialogRect.united(menuRect).adjusted(-8, -8, 8, 8);
            QPixmap withMenu(all.size());
            withMenu.fill(QColor(90, 110, 130));
            {
                QPainter p(&withMenu);
                p.translate(-all.topLeft());
                p.drawPixmap(0, 0, d.grab());
                p.drawPixmap(menuRect.topLeft(), menu->grab());
            }
            save(withMenu, QStringLiteral("main-list-menu"));
            menu->close();
        });
        QTest::keyClick(d.list(), Qt::Key_Menu);

        QTest::mouseClick(qobject_cast<QPushButton *>(d.control(CMonitorDlg::IdStartStop)), Qt::LeftButton);
        h.clock.wallSeconds += 93784u;
        h.loop.fire(&h.frame(), 1);
        shoot(&d, QStringLiteral("main-monitoring"));

        d.resize(760, 420);
        shoot(&d, QStringLiteral("main-enlarged"));
        d.resize(CMonitorDlg::MinTrackWidth, CMonitorDlg::MinTrackHeight);
        shoot(&d, QStringLiteral("main-smallest"));
    }
    {
        FakePrompter prompter;
        PortSettingsForm empty;
        empty.targetHost = "127.0.0.1";
        CPortSettingsDlg add(prompter, empty);
        shoot(&add, QStringLiteral("port-settings-add"));
        PortSettingsForm existing;
        std::tie(existing.port, existing.protocol, existing.command, existing.threshold, existing.existingEntry) =
            std::tuple(8080, Http, "notify-send %TARGET%", 200, 1);
        existing.httpStatus = "200,204,300-399";
        existing.host = "web-1.example";
        existing.channelList = PortSettingsForm::channelChoices(
            {{"https://hooks.example/team/s3cret", "Team chat", false, 0, {}},
             {"smtp://ops:pw@mail.example:587?from=vigilon@example.com&to=oncall@example.com&tls=starttls", "", false,
              0, {}}});
        existing.channels = std::vector<std::uint32_t>{1};
        CPortSettingsDlg edit(prompter, existing);
        shoot(&edit, QStringLiteral("port-settings-edit"));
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
        CPortSettingsDlg editHttps(prompter, https);
        shoot(&editHttps, QStringLiteral("port-settings-https"));
        PortSettingsForm udp;
        std::tie(udp.port, udp.protocol, udp.existingEntry, udp.name) = std::tuple(123, GenericUdp, 1, "Time server");
        std::tie(udp.udpMode, udp.udpPayload, udp.intervalSeconds, udp.timeoutMs) =
            std::tuple(UdpExpectReply, "hex:1b 00 00 00", 60, 1500);
        udp.targetHost = "127.0.0.1";
        CPortSettingsDlg editUdp(prompter, udp);
        shoot(&editUdp, QStringLiteral("port-settings-udp"));
        PortSettingsForm dns;
        std::tie(dns.port, dns.protocol, dns.existingEntry) = std::tuple(53, Dns, 1);
        dns.targetHost = "127.0.0.1";
        std::tie(dns.dnsName, dns.dnsType, dns.dnsExpect) = std::tuple("example.com", "MX", "=10 mail.example.com");
        CPortSettingsDlg editDns(prompter, dns);
        shoot(&editDns, QStringLiteral("port-settings-dns"));
        PortSettingsForm push;
        std::tie(push.port, push.protocol, push.existingEntry) = std::tuple(1, Push, 1);
        push.pushToken = "Xq7cR2mVb9LkT0aZpW4sN8dYhJ3eF6uG";
        push.stableId = "push-8c1f0e2b9d7a4365";
        push.serverAddress = "192.0.2.10:9464";
        CPortSettingsDlg editPush(prompter, push);
        shoot(&editPush, QStringLiteral("port-settings-push"));
        TargetHostForm host;
        host.host = "192.0.2.10";
        CTargetHostDlg target(prompter, host);
        shoot(&target, QStringLiteral("target-host"));
    }
    {
        UiHarness h;
        h.create();
        h.ui.about->show();
        shoot(h.ui.about, QStringLiteral("about"));
    }
    {
        // The exit question as the program asks it.
        QMessageBox box(QMessageBox::Warning, QString::fromStdString(loadString(sid::ExitCaption)),
                        QString::fromStdString(loadString(sid::ConfirmExitWhileMonitoring))
                            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        shoot(&box, QStringLiteral("exit-question"));
        std::printf("exit question buttons: %s / %s\n", qPrintable(box.button(QMessageBox::Yes)->text()),
                    qPrintable(box.button(QMessageBox::No)->text()));
    }
    {
        FakePrompter prompter;
        ResponseMonitorForm form;
        form.portText = "HTTP (8080)";
        CResponseMonitorDlg monitor(prompter, form);
        monitor.initDialog();
        shoot(&monitor, QStringLiteral("response-monitor"));
        monitor.recordCheck()->click();
        shoot(&monitor, QStringLiteral("response-monitor-recording"));
    }
    {
        // A graph window with a threshold, some answers above and below it
        // and a declared failure; the elapsed time has been counted once.
        FakePrompter prompter;
        FakeClock clock;
        clock.wallSeconds = 1765000000u;
        ResponseGraphParams p;
        std::tie(p.fontFace, p.warningThreshold, p.alpha, p.targetHost, p.sourceHost, p.seriesNames, p.maxHistory) =
            std::tuple(loadString(sid::UiFontFace), 120u, 200u, "192.0.2.10", "testhost", "HTTP (8080)", 200u);
        CResponseGraphWnd graph(nullptr, clock, prompter, p);
        graph.Create();
        const std::uint32_t values[] = {40, 55, 48, 90, 130, 160, 110, 70, 0, 0, 65, 58, 62, 150, 95, 80, 75, 60};
        for (std::uint32_t v : values) {
            graph.addSample(v);
            clock.wallSeconds += 5;
        }
        // At the size it opens with, once the elapsed time shows.
        graph.setFailureReason(graphReasonLine(FailureReason::unreachable(11, 0)));
        QTest::qWait(1200);
        clock.wallSeconds += 3725;
        QTest::qWait(2300);
        shoot(&graph, QStringLiteral("graph-window-default"));
        graph.resize(graph.width() + 80, graph.height() + 40);
        shoot(&graph, QStringLiteral("graph-window"));
    }
    {
        // HTTPS and TLS rows: one whose certificate is about to expire, one
        // whose certificate has expired; the tool tip of the first over the
        // list, drawn into the dialog's picture.
        UiHarness h;
        h.store({{443, Https, 1, 0, "", "HTTPS (443)"}, {993, Tls, 1, 0, "", "TLS (993)"}});
        h.clock.wallSeconds = 1765000000u;
        h.create();
        PortList &ports = FrameTestPeer::ports(h.frame());
        std::tie(ports[0]->status, ports[0]->responseTime, ports[0]->certDaysKnown, ports[0]->certDaysLeft) =
            std::tuple(Warning, 18u, true, 9);
        std::tie(ports[1]->status, ports[1]->errorCount, ports[1]->lastErrorTime, ports[1]->certDaysKnown,
                 ports[1]->certDaysLeft) = std::tuple(Failed, 1u, 1764990000u, true, -3);
        ports[1]->lastReason = FailureReason::of(FailureKind::CertExpired);
        ports[1]->lastReasonTime = 1764990000u;
        for (std::size_t i = 0; i < ports.size(); ++i)
            h.frame().mainDialog()->updateRow(static_cast<int>(i), h.frame().entryView(i));
        CMonitorDlg &d = h.dialog();
        d.show();
        settle(&d);
        for (int row : {0, 1}) {
            CPortListCtrl *list = d.list();
            const QRect cell = list->visualItemRect(list->item(row, 0));
            const QPoint at = list->viewport()->mapToGlobal(cell.center());
            QToolTip::showText(at, list->item(row, 0)->toolTip(), list->viewport());
            QTest::qWait(300);
            QWidget *tip = nullptr;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->inherits("QTipLabel"))
                    tip = w;
            const QRect dialogRect(QPoint(0, 0), d.size());
            const QRect tipRect = tip ? QRect(d.mapFromGlobal(tip->pos()), tip->size()) : QRect();
            const QRect all = dialogRect.united(tipRect).adjusted(-8, -8, 8, 8);
            QPixmap withTip(all.size());
            withTip.fill(QColor(90, 110, 130));
            {
                QPainter p(&withTip);
                p.translate(-all.topLeft());
                p.drawPixmap(0, 0, d.grab());
                if (tip)
                    p.drawPixmap(tipRect.topLeft(), tip->grab());
            }
            save(withTip, row == 0 ? QStringLiteral("main-certificate-tip") : QStringLiteral("main-expired-tip"));
            QToolTip::hideText();
        }
    }
    {
        // The kept history: the uptime column, the outage list of an entry
        // and its graph window with uptimes and last outages.
        UiHarness h;
        FakeHistory kept(h.loop);
        const UptimeView web = keptHistory(kept);
        h.history = &kept;
        fillStates(h);
        h.loop.runPosted();
        // Wide enough to show the last column.
        h.dialog().resize(1180, h.dialog().height());
        shoot(&h.dialog(), QStringLiteral("main-uptime"));
        COutageListDlg outages(h.frame(), h.prompter, h.frame().entryView(1).id, h.frame().entryView(1).name);
        h.loop.runPosted();
        shoot(&outages, QStringLiteral("outage-list"));

        ResponseGraphParams p;
        std::tie(p.fontFace, p.warningThreshold, p.alpha, p.targetHost, p.sourceHost, p.seriesNames, p.maxHistory) =
            std::tuple(loadString(sid::UiFontFace), 120u, 200u, "web-1.example", "testhost", "HTTP (8080)", 200u);
        CResponseGraphWnd graph(nullptr, h.clock, h.prompter, p);
        graph.Create();
        for (std::uint32_t v : {40u, 55u, 48u, 90u, 130u, 0u, 0u, 65u, 58u})
            graph.addSample(v);
        graph.setHistoryLines(graphHistoryLines(web, 1765000000000));
        shoot(&graph, QStringLiteral("graph-window-history"));
    }
    {
        // An HTTPS entry's graph window tells the days its certificate has left.
        FakePrompter prompter;
        FakeClock clock;
        clock.wallSeconds = 1765000000u;
        ResponseGraphParams p;
        std::tie(p.fontFace, p.warningThreshold, p.alpha, p.targetHost, p.sourceHost, p.seriesNames, p.maxHistory) =
            std::tuple(loadString(sid::UiFontFace), 0u, 200u, "192.0.2.10", "testhost", "HTTPS (443)", 200u);
        CResponseGraphWnd graph(nullptr, clock, prompter, p);
        graph.Create();
        for (std::uint32_t v : {12u, 14u, 11u, 19u, 13u, 12u})
            graph.addSample(v);
        graph.setFailureReason(certDaysLine(9));
        shoot(&graph, QStringLiteral("graph-window-certificate"));
    }
    {
        // The Channels dialog over the program's channels: one that failed
        // a real delivery (nothing listens on its port), one never used.
        UiHarness h;
        saveChannels(h.registry, {{"http://ops:pa55@127.0.0.1:9/hooks/T0/s3cret", "ops chat", true, 60,
                                   "Authorization: Bearer t0ken"},
                                  {"smtp://alerts@mail.example?from=vigilon@example&to=ops@example", "", false, 0, {}}});
        auto service = ChannelService::create(h.loop, h.clock, h.registry, {});
        h.channels = service.get();
        h.store({{80, GenericTcp, 1, 0, "", "Generic TCP (80)"}});
        h.create();
        service->roundChanged({{1, "Generic TCP (80)", true, FailureReason::of(FailureKind::Refused), ""}}, {});
        for (int i = 0; i < 200 && service->views()[0].lastFailure == 0; ++i)
            QTest::qWait(20);
        h.loop.runPosted();
        ChannelsForm form(h.frame(), h.prompter);
        CChannelsDlg channels(form);
        shoot(&channels, QStringLiteral("channels"));
        form.onAdd();
        shoot(&channels, QStringLiteral("channels-new"));
        channels.reject();
        // The frame asks the channels how they are until it goes.
        h.frame().exitNow();
        h.FrameParts::frame.reset();
    }
    return failures == 0 ? 0 : 1;
}
