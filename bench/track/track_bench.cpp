// The trajectory view's two figures in one run:
// - timer 3 draining a full ring (10239 samples) into the panel, beside a
//   bare QPainter loop drawing the same lines into an image of the panel's
//   size, paired batch by batch;
// - the share of changing reports that the collector samples while the
//   substitute box streams them at 8000 per second for 10 seconds.
// The program enters a network namespace of its own first: the monitor
// listener binds the fixed port 6688.
#include <arpa/inet.h>

#include <QImage>
#include <QPainter>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/zelvorn_dlg.h"
#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "framework/metrics.h"
#include "framework/testing.h"
#include "private_network.h"
#include "substitute_box/substitute_box.h"
#include "track/track_collect.h"

namespace {

constexpr UINT_PTR kResetTimer = 2;
constexpr UINT_PTR kDrawTimer = 3;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;
constexpr int kFullRing = TrackRing::capacity - 1;

// A closed walk inside the screen: it ends where it began, so every batch
// draws the same lines from the same start.
std::vector<QPoint> walkPositions() {
    std::vector<QPoint> at;
    for (int i = 0; i <= kFullRing; ++i) {
        const double t = 2 * M_PI * i / kFullRing;
        at.emplace_back(static_cast<int>(std::lround(960 + 800 * std::cos(37 * t))),
                        static_cast<int>(std::lround(540 + 450 * std::sin(41 * t))));
    }
    return at;
}

void drainBesideBarePainter() {
    fw::testing::application();
    fw::ScreenSizeOverride screen(kScreenWidth, kScreenHeight);
    Czelvorn上位机程序Dlg dlg;
    fw::testing::DialogDriver d(dlg);
    dlg.SendMessage(WM_TIMER, kResetTimer);  // cursor in the middle, pen made
    dlg.KillTimer(kDrawTimer);               // only the batches below draw
    const QSize panel = d.widget(IDC_TRACK_PANEL)->size();
    const double sx = static_cast<double>(panel.width()) / kScreenWidth;
    const double sy = static_cast<double>(panel.height()) / kScreenHeight;

    const std::vector<QPoint> at = walkPositions();
    std::vector<TrackSample> moves;
    std::vector<QPoint> ends;  // the lines' ends in the panel, from the panel's centre
    ends.emplace_back(panel.width() / 2, panel.height() / 2);
    for (int i = 1; i <= kFullRing; ++i) {
        const QPoint step = at[static_cast<size_t>(i)] - at[static_cast<size_t>(i - 1)];
        moves.push_back(TrackSample{0, 0, static_cast<int16_t>(step.x()),
                                    static_cast<int16_t>(step.y()), 0, 0});
        ends.emplace_back(static_cast<int>(at[static_cast<size_t>(i)].x() * sx),
                          static_cast<int>(at[static_cast<size_t>(i)].y() * sy));
    }
    QImage bare(panel, QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::black);

    auto drain = [&] {
        for (const TrackSample& m : moves) trackPush(m);
        dlg.SendMessage(WM_TIMER, kDrawTimer);
    };
    auto barePainter = [&] {
        QPainter p(&bare);
        p.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine, Qt::FlatCap));
        for (size_t i = 1; i < ends.size(); ++i) p.drawLine(ends[i - 1], ends[i]);
    };
    bench::runFigure({"timer 3 drain of 10239 samples / bare QPainter lines", drain, barePainter,
                      kFullRing, 1.2, false});
}

// Consecutive reports always differ, so each one is a change to sample.
std::vector<Datagram> changingReports(size_t count) {
    std::vector<Datagram> all;
    for (size_t i = 0; i < count; ++i) {
        MonitorReport r{};
        r.x = static_cast<int16_t>(i % 1000 + 1);
        r.y = static_cast<int16_t>(i % 7);
        all.push_back(datagramOf(r));
    }
    return all;
}

void collectorAt8000PerSecond() {
    constexpr int kRate = 8000;
    constexpr int kSeconds = 10;
    constexpr size_t kReports = static_cast<size_t>(kRate) * kSeconds;
    SubstituteBox box;
    boxResetForTest();
    if (boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid) != boxOk ||
        boxMonitor(kMonitorDefaultPort) != boxOk) {
        std::printf("the collector's figure is skipped: the monitor did not start\n");
        return;
    }
    double share = 0;
    double rate = 0;
    {
        startTrackCollect();
        std::atomic<bool> draining{true};
        uint64_t samples = 0;
        // Stands in for timer 3: drains about every millisecond.
        std::thread consumer([&] {
            TrackSample s;
            while (draining.load()) {
                while (trackPop(&s)) ++samples;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            while (trackPop(&s)) ++samples;
        });
        const uint64_t sentBefore = box.reportsSent();
        const auto start = std::chrono::steady_clock::now();
        box.setReportScript(changingReports(kReports));
        box.setReportsPerSecond(kRate);
        while (box.reportsSent() - sentBefore < kReports)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        box.setReportsPerSecond(0);
        stopTrackCollect();
        draining.store(false);
        consumer.join();
        const double sent = static_cast<double>(box.reportsSent() - sentBefore);
        share = sent > 0 ? static_cast<double>(samples) / sent : 0;
        rate = sent / seconds;
    }
    boxMonitor(0);
    boxResetForTest();
    std::printf("%.0f changing reports per second streamed\n", rate);
    bench::printRatio("changing reports sampled at 8000/s for 10 s", share, 0.99, true);
}

}  // namespace

int main() {
    const std::string isolation = probe_test::enterPrivateNetwork();
    drainBesideBarePainter();
    if (isolation.empty())
        collectorAt8000PerSecond();
    else
        std::printf("the collector's figure is skipped: %s\n", isolation.c_str());
    return 0;
}
