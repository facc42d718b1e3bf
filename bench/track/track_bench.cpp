// The trajectory view's figures in one run:
// - timer 3 draining a full ring (10239 samples) into the panel, beside a
//   bare QPainter drawing the same lines as one polyline into an image of
//   the panel's size, paired batch by batch; once for each length of step;
// - a drawing tick of a few samples and the paint that it causes, beside a
//   bare QPainter drawing the tick's lines as one polyline into the image of
//   a bare widget of the panel's size, which then repaints the same
//   rectangle (a pixel wider all round) from that image, both painted at
//   once by handling the pending events;
// - the share of changing reports that the collector samples while the
//   substitute box streams them at 8000 per second for 10 seconds, three
//   times.
// The program enters a network namespace of its own first: the monitor
// listener binds the fixed port 6688.
#include <arpa/inet.h>

#include <QApplication>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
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
constexpr int kPanelDpi = 128;  // lays the panel out at 432 x 364 pixels

// The main dialog shown with the view reset: the cursor in the middle of
// the screen, the pen made, and timer 3 off, so that only the figures draw.
struct ShownDialog {
    QApplication& app = fw::testing::application();
    fw::ScreenSizeOverride screen{kScreenWidth, kScreenHeight};
    fw::testing::DialogDpiSeam dpi{kPanelDpi};
    Czelvorn上位机程序Dlg dlg;
    fw::testing::DialogDriver d{dlg};
    QWidget* panel = d.widget(IDC_TRACK_PANEL);
    double sx = static_cast<double>(panel->width()) / kScreenWidth;
    double sy = static_cast<double>(panel->height()) / kScreenHeight;

    ShownDialog() {
        dlg.SendMessage(WM_TIMER, kResetTimer);
        dlg.KillTimer(kDrawTimer);
        fw::testing::waitFor([&] { return d.window()->windowHandle()->isExposed(); });
        fw::testing::spin(50);
    }
};

// Mirrors a coordinate that left [0, size) back into it.
int reflect(int v, int size) { return v < 0 ? -v : v >= size ? 2 * (size - 1) - v : v; }

// A closed walk of `count` moves on the screen from its middle. Each step
// goes `length` screen pixels (per axis) along one axis, either way, and up
// to as far along the other, so that lines of every direction have about
// that length; out, then back the same way (and a last move of nothing
// when `count` is odd), so that every batch draws the same lines.
std::vector<QPoint> closedWalk(int count, QPointF length) {
    std::mt19937 random(20240524);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::bernoulli_distribution coin;
    std::vector<QPoint> at{QPoint(kScreenWidth / 2, kScreenHeight / 2)};
    for (int i = 0; i < count / 2; ++i) {
        const double full = coin(random) ? 1.0 : -1.0;
        const bool alongX = coin(random);
        const double fx = alongX ? full : unit(random), fy = alongX ? unit(random) : full;
        const QPoint next = at.back() + QPoint(static_cast<int>(fx * length.x()),
                                               static_cast<int>(fy * length.y()));
        at.emplace_back(reflect(next.x(), kScreenWidth), reflect(next.y(), kScreenHeight));
    }
    for (int i = count / 2 - 1; i >= 0; --i) at.push_back(at[static_cast<size_t>(i)]);
    if (count % 2 == 1) at.push_back(at.back());
    return at;
}

// The moves of a walk as samples, and the ends of the lines that timer 3
// draws for them in the panel, from the panel's centre on.
struct Lines {
    std::vector<TrackSample> moves;
    std::vector<QPoint> ends;
};

Lines linesOf(const ShownDialog& s, const std::vector<QPoint>& at) {
    Lines lines;
    lines.ends.emplace_back(s.panel->width() / 2, s.panel->height() / 2);
    for (size_t i = 1; i < at.size(); ++i) {
        const QPoint step = at[i] - at[i - 1];
        lines.moves.push_back(TrackSample{0, 0, static_cast<int16_t>(step.x()),
                                          static_cast<int16_t>(step.y()), 0, 0});
        lines.ends.emplace_back(static_cast<int>(at[i].x() * s.sx),
                                static_cast<int>(at[i].y() * s.sy));
    }
    return lines;
}

// Steps of `panelStep` pixels in the panel along one axis.
Lines walkOfSteps(const ShownDialog& s, int count, int panelStep) {
    return linesOf(s, closedWalk(count, QPointF(panelStep / s.sx, panelStep / s.sy)));
}

void drainBesideBarePainter(ShownDialog& s, int panelStep) {
    const Lines lines = walkOfSteps(s, kFullRing, panelStep);
    QImage bare(s.panel->size(), QImage::Format_ARGB32_Premultiplied);
    bare.fill(Qt::black);
    auto drain = [&] {
        for (const TrackSample& m : lines.moves) trackPush(m);
        s.dlg.SendMessage(WM_TIMER, kDrawTimer);
    };
    // The cheapest plain way: one polyline through the ends (a line per
    // segment cost 1-35 % more here for nearly the same pixels, the shorter
    // the steps the more).
    auto barePainter = [&] {
        QPainter p(&bare);
        p.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine, Qt::FlatCap));
        p.drawPolyline(lines.ends.data(), static_cast<int>(lines.ends.size()));
    };
    const std::string what = "timer 3 drain of 10239 steps of " + std::to_string(panelStep) +
                             " px / bare QPainter polyline";
    bench::runFigure({what, drain, barePainter, kFullRing, 1.2, false});
    fw::testing::spin(20);  // shows what the batches drew before the next figure
}

// The baseline's panel: all of it painted from an image, nothing behind it,
// and the baseline draws into that image.
class BarePanel : public QWidget {
public:
    BarePanel(QWidget* parent, const QImage& image) : QWidget(parent), image_(image) {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(image.size());
    }
    QImage& image() { return image_; }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        const QRect area = event->rect() & image_.rect();
        p.drawImage(area.topLeft(), image_, area);
    }

private:
    QImage image_;
};

// A plain window of the dialog's size, with a bare panel where the dialog
// has its panel.
struct BareWindow {
    QWidget window;
    BarePanel* panel;

    explicit BareWindow(const ShownDialog& s) {
        QImage image(s.panel->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        window.resize(s.d.window()->size());
        panel = new BarePanel(&window, image);
        panel->move(s.panel->mapTo(s.d.window(), QPoint(0, 0)));
        window.show();
        fw::testing::waitFor([&] { return window.windowHandle()->isExposed(); });
        fw::testing::spin(50);
    }
};

// The red pixels of the bare panel's image, and how many of them its window
// shows (the offscreen platform hands the backing store out through
// grabWindow).
struct RedShown {
    int drawn = 0;
    int shown = 0;
};

RedShown redShownOf(BareWindow& bare) {
    const QImage screen = bare.window.windowHandle()
                              ->screen()
                              ->grabWindow(bare.window.winId())
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QPoint at = bare.panel->mapTo(&bare.window, QPoint(0, 0));
    const QImage& image = bare.panel->image();
    const QRgb red = qRgb(255, 0, 0);
    RedShown r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != red) continue;
            ++r.drawn;
            if (screen.pixel(at + QPoint(x, y)) == red) ++r.shown;
        }
    return r;
}

// Counts the paint events of a window's widgets.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    int of(const QObject* widget) const { return paints_.count(widget) ? paints_.at(widget) : 0; }
    int total() const {
        int n = 0;
        for (const auto& [widget, count] : paints_) n += count;
        return n;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints_[watched];
        return false;
    }

private:
    std::map<const QObject*, int> paints_;
};

// The rectangles that the ticks draw in: each tick's lines, ends included.
std::vector<QRect> tickRects(const Lines& lines, size_t perTick) {
    std::vector<QRect> rects;
    for (size_t first = 0; first < lines.moves.size(); first += perTick) {
        QRect r;
        for (size_t i = first; i < first + perTick; ++i)
            r |= fw::spanOf(lines.ends[i], lines.ends[i + 1]);
        rects.push_back(r);
    }
    return rects;
}

void tickAndPaintBesideBareWidget(ShownDialog& s) {
    constexpr size_t kPerTick = 10;
    const Lines lines = walkOfSteps(s, 64 * kPerTick, 8);
    const std::vector<QRect> rects = tickRects(lines, kPerTick);
    BareWindow bare(s);
    auto tickAndPaint = [&] {
        for (size_t i = 0; i < lines.moves.size(); ++i) {
            trackPush(lines.moves[i]);
            if ((i + 1) % kPerTick != 0) continue;
            s.dlg.SendMessage(WM_TIMER, kDrawTimer);
            QApplication::processEvents();
        }
    };
    // The same lines drawn the cheapest plain way, a painter on the bare
    // panel's image for each tick and one polyline through the tick's ends,
    // then the repaint of the same rectangle. Where a polyline turns back
    // sharply, Qt's thin pen can reach a pixel past the turn, so the
    // rectangle grows by a pixel all round to show it: that cost 0-3 % more
    // here than the exact rectangle, a line per segment within the exact
    // rectangle 3-4 % more.
    const QPen pen(QColor(255, 0, 0), 1, Qt::SolidLine, Qt::FlatCap);
    auto bareDrawAndRepaint = [&] {
        for (size_t tick = 0; tick < rects.size(); ++tick) {
            {
                QPainter p(&bare.panel->image());
                p.setPen(pen);
                p.drawPolyline(&lines.ends[tick * kPerTick], static_cast<int>(kPerTick) + 1);
            }
            bare.panel->update(rects[tick].adjusted(-1, -1, 1, 1));
            QApplication::processEvents();
        }
    };
    {
        const PaintCounter dialog(s.d.window()), other(&bare.window);
        tickAndPaint();
        bareDrawAndRepaint();
        std::printf(
            "paint events of one batch: panel %d, rest of the dialog %d, bare panel %d, "
            "rest of its window %d\n",
            dialog.of(s.panel), dialog.total() - dialog.of(s.panel), other.of(bare.panel),
            other.total() - other.of(bare.panel));
    }
    const RedShown red = redShownOf(bare);
    std::printf("red pixels of the bare panel's image after one batch: %d, shown %d\n", red.drawn,
                red.shown);
    bench::runFigure({"timer 3 tick of 10 steps of 8 px and its paint / bare polyline and repaint",
                      tickAndPaint, bareDrawAndRepaint, static_cast<int>(rects.size()), 1.3,
                      false});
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

// One 10-second stream at 8000 changing reports per second: the share of
// them that the collector sampled, or -1 when the monitor did not start.
double collectorShareOfOneStream() {
    constexpr int kRate = 8000;
    constexpr int kSeconds = 10;
    constexpr size_t kReports = static_cast<size_t>(kRate) * kSeconds;
    SubstituteBox box;
    boxResetForTest();
    if (boxConnect(htonl(INADDR_LOOPBACK), box.port(), SubstituteBoxOptions{}.uuid) != boxOk ||
        boxMonitor(kMonitorDefaultPort) != boxOk)
        return -1;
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
    box.setReportScript(changingReports(kReports));
    box.setReportsPerSecond(kRate);
    while (box.reportsSent() - sentBefore < kReports)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    box.setReportsPerSecond(0);
    stopTrackCollect();
    draining.store(false);
    consumer.join();
    const double sent = static_cast<double>(box.reportsSent() - sentBefore);
    boxMonitor(0);
    boxResetForTest();
    return sent > 0 ? static_cast<double>(samples) / sent : 0;
}

// Three streams rather than kRepetitions: each takes ten seconds.
void collectorAt8000PerSecond() {
    if (!bench::printRepeated("changing reports sampled at 8000/s for 10 s", "share", 3,
                              collectorShareOfOneStream, 0.99, true, 4))
        std::printf("the collector's figure is skipped: the monitor did not start\n");
}

}  // namespace

int main() {
    const std::string isolation = probe_test::enterPrivateNetwork();
    {
        ShownDialog shown;
        for (int step : {8, 40, 200}) drainBesideBarePainter(shown, step);
        tickAndPaintBesideBareWidget(shown);
    }
    if (isolation.empty())
        collectorAt8000PerSecond();
    else
        std::printf("the collector's figure is skipped: %s\n", isolation.c_str());
    return 0;
}
