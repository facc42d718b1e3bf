// The trajectory view of the main dialog, offscreen, against the substitute
// box on 127.0.0.1: the monitor switch, the clear button, timers 2 and 3,
// and what ends up in the panel's image. The program runs in a network
// namespace of its own, as the monitor listener binds the fixed port 6688.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/zelvorn_dlg.h"
#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "dlg_access.h"
#include "framework/metrics.h"
#include "framework/testing.h"
#include "framework/widgets.h"
#include "private_network.h"
#include "substitute_box/substitute_box.h"
#include "track/track_collect.h"

using fw::testing::DialogDriver;
using fw::testing::MessageBoxSeam;
using fw::testing::waitFor;

namespace {

constexpr UINT_PTR kResetTimer = 2;
constexpr UINT_PTR kDrawTimer = 3;
constexpr int kQuietMs = 100;
const QColor kRed(255, 0, 0);
const QColor kBlack(0, 0, 0);

TrackSample move(int16_t x, int16_t y) { return TrackSample{0, 0, x, y, 0, 0}; }

Datagram report(int16_t x, int16_t y) {
    MonitorReport r{};
    r.x = x;
    r.y = y;
    return datagramOf(r);
}

std::vector<QPoint> redPixels(const QImage& image) {
    std::vector<QPoint> red;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == kRed) red.emplace_back(x, y);
    return red;
}

// Distance of p from the segment a-b.
double distance(QPoint p, QPoint a, QPoint b) {
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    double t = ((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / (dx * dx + dy * dy);
    t = std::max(0.0, std::min(1.0, t));
    return std::hypot(p.x() - a.x() - t * dx, p.y() - a.y() - t * dy);
}

// Records the paint events of a window and of every widget in it.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* window) {
        window->installEventFilter(this);
        for (QWidget* w : window->findChildren<QWidget*>()) w->installEventFilter(this);
    }
    // The rectangles of the paint events that `widget` got.
    std::vector<QRect> of(const QObject* widget) const {
        const auto it = paints_.find(widget);
        return it == paints_.end() ? std::vector<QRect>{} : it->second;
    }
    // The classes of the widgets besides `widget` that got paint events.
    std::vector<std::string> paintedBesides(const QObject* widget) const {
        std::vector<std::string> others;
        for (const auto& [w, rects] : paints_)
            if (w != widget) others.emplace_back(w->metaObject()->className());
        return others;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            paints_[watched].push_back(static_cast<QPaintEvent*>(event)->rect());
        return false;
    }

private:
    std::map<const QObject*, std::vector<QRect>> paints_;
};

class TrajectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fw::testing::application();
        boxResetForTest();
        // A reply returns at once: a generous limit costs nothing and lets a
        // loaded machine make it. Only the silent box below waits it out.
        boxReceiveTimeoutMs = 2000;
        trackRingReset();
        // As in a program that has just started, whatever an earlier test of
        // this one left: no report yet, and the collector's state all zeros.
        const uint8_t noReport[sizeof(MonitorReport)] = {};
        monitorReport.store(noReport);
        currentSample.x = currentSample.y = currentSample.wheel = 0;
        previousSample = {};
        ASSERT_TRUE(box.ok());
        // Never the factory address: everything goes to the substitute box.
        d.setText(IDC_IPADDRESS, "127.0.0.1");
        d.setText(IDC_PORT, std::to_string(box.port()));
        d.setText(IDC_UUID, "12345678");
    }
    void TearDown() override {
        box.setMisbehave(SubstituteBox::Misbehave::None);
        if (d.checked(IDC_MONITOR)) d.click(IDC_MONITOR);
        boxMonitor(0);
        boxResetForTest();
    }

    // The panel of the worked example, whatever size the font gives it.
    void useExamplePanel() {
        d.widget(IDC_TRACK_PANEL)->resize(432, 364);
        DlgAccess::takeTrackPanelRect(dlg);
    }
    void needOwnNetwork() {
        if (!probe_test::isolation.empty()) GTEST_SKIP() << probe_test::isolation;
    }
    void connectOk() {
        ASSERT_TRUE(d.click(IDC_CONNECT));
        ASSERT_EQ(seam.texts(), std::vector<std::string>{"连接盒子OK"});
        seam.clear();
    }
    // Timer 2 has ticked and timer 3 runs.
    bool drawing() {
        return waitFor([&] { return dlg.HasTimer(kDrawTimer) && !dlg.HasTimer(kResetTimer); });
    }
    QImage panelImage() {
        return static_cast<fw::PanelWidget*>(d.widget(IDC_TRACK_PANEL))->image().copy();
    }

    fw::ScreenSizeOverride screen{1920, 1080};
    SubstituteBox box;
    MessageBoxSeam seam;
    Czelvorn上位机程序Dlg dlg;
    DialogDriver d{dlg};
};

TEST_F(TrajectoryTest, ConnectResetsTheViewAndTheFirstSampleDrawsTheExampleLine) {
    useExamplePanel();
    connectOk();
    ASSERT_TRUE(drawing());
    EXPECT_DOUBLE_EQ(DlgAccess::trackScale(dlg).first, 432.0 / 1920);
    EXPECT_DOUBLE_EQ(DlgAccess::trackScale(dlg).second, 364.0 / 1080);
    EXPECT_EQ(DlgAccess::lastPoint(dlg), CPoint(216, 182));
    EXPECT_EQ(DlgAccess::virtualCursor(dlg), CPoint(960, 540));
    EXPECT_TRUE(DlgAccess::trackPen(dlg).created());
    EXPECT_EQ(DlgAccess::trackPen(dlg).pen().color(), kRed);

    ASSERT_TRUE(trackPush(move(100, -40)));  // this thread stands in for the collector
    ASSERT_TRUE(waitFor([] { return trackRingCount() == 0; }));
    EXPECT_EQ(DlgAccess::virtualCursor(dlg), CPoint(1060, 500));
    EXPECT_EQ(DlgAccess::lastPoint(dlg), CPoint(238, 168));

    const QPoint from(216, 182), to(238, 168);
    const std::vector<QPoint> red = redPixels(panelImage());
    EXPECT_EQ(red.size(), 22u);  // one pixel per step along x, the end left out
    EXPECT_EQ(panelImage().pixelColor(from), kRed);
    EXPECT_EQ(panelImage().pixelColor(to), kBlack);
    for (QPoint p : red) EXPECT_LE(distance(p, from, to), 1.0) << p.x() << "," << p.y();
    // The drawing lives in the panel's image, so a repaint shows it still.
    d.widget(IDC_TRACK_PANEL)->repaint();
    EXPECT_EQ(d.widget(IDC_TRACK_PANEL)->grab().toImage().pixelColor(from), kRed);
}

struct ClampCase {
    const char* name;
    std::vector<TrackSample> moves;
    CPoint cursor;
    CPoint point;
    // The screen while timer 3 draws; timer 2 reset the view on 1920 x 1080.
    QSize screen{1920, 1080};
};

TEST_F(TrajectoryTest, TheCursorStopsAtTheScreenEdgesAndStartsBackFromThem) {
    const ClampCase cases[] = {
        {"past the right edge", {move(30000, 0)}, {1919, 540}, {431, 182}},
        {"past the left edge", {move(-30000, 0)}, {0, 540}, {0, 182}},
        {"past the top edge", {move(0, -30000)}, {960, 0}, {216, 0}},
        {"past the bottom edge", {move(0, 30000)}, {960, 1079}, {216, 363}},
        {"back from the right edge", {move(30000, 0), move(-100, 0)}, {1819, 540}, {409, 182}},
        {"back from the bottom edge", {move(0, 30000), move(5, -79)}, {965, 1000}, {217, 337}},
        {"the edges of a screen that shrank since the reset",
         {move(30000, 30000)},
         {999, 499},
         {224, 168},
         {1000, 500}},
    };
    useExamplePanel();
    for (const ClampCase& c : cases) {
        SCOPED_TRACE(c.name);
        dlg.SendMessage(WM_TIMER, kResetTimer);
        for (const TrackSample& m : c.moves) ASSERT_TRUE(trackPush(m));
        const fw::ScreenSizeOverride drawScreen(c.screen.width(), c.screen.height());
        dlg.SendMessage(WM_TIMER, kDrawTimer);
        EXPECT_EQ(DlgAccess::virtualCursor(dlg), c.cursor);
        EXPECT_EQ(DlgAccess::lastPoint(dlg), c.point);
    }
}

TEST_F(TrajectoryTest, ClearBeforeAnyConnectPaintsBlackThenDrawsNothing) {
    ASSERT_TRUE(d.click(IDC_CLEAR_TRACK));
    const QImage cleared = panelImage();
    const int right = cleared.width() - 1, bottom = cleared.height() - 1;
    EXPECT_EQ(cleared.pixelColor(0, 0), kBlack);
    EXPECT_EQ(cleared.pixelColor(right - 1, bottom - 1), kBlack);
    // The fill is one pixel short of the right and bottom edges.
    for (int y = 0; y <= bottom; ++y) EXPECT_EQ(cleared.pixelColor(right, y).alpha(), 0) << y;
    for (int x = 0; x <= right; ++x) EXPECT_EQ(cleared.pixelColor(x, bottom).alpha(), 0) << x;
    ASSERT_TRUE(drawing());
    fw::testing::spin(kQuietMs);
    EXPECT_TRUE(redPixels(panelImage()).empty());
    EXPECT_EQ(DlgAccess::lastPoint(dlg), CPoint(cleared.width() / 2, cleared.height() / 2));
}

// Once a clear has filled it the panel paints all of itself: a drawing tick
// repaints the stretch of the panel that it drew, and nothing behind it.
TEST_F(TrajectoryTest, DrawingTicksRepaintWhatTheyDrewInThePanelAlone) {
    useExamplePanel();
    const QWidget* panel = d.widget(IDC_TRACK_PANEL);
    ASSERT_TRUE(panel->isVisible());
    dlg.SendMessage(WM_TIMER, kResetTimer);  // clears, and timer 3 draws from now on
    fw::testing::spin(kQuietMs);
    const PaintRecorder paints(d.window());
    for (const TrackSample& m : {move(100, -40), move(-300, 200), move(20, 20), move(0, -500)}) {
        const size_t painted = paints.of(panel).size();
        const CPoint from = DlgAccess::lastPoint(dlg);
        ASSERT_TRUE(trackPush(m));
        ASSERT_TRUE(waitFor([&] { return paints.of(panel).size() > painted; }));
        const CPoint to = DlgAccess::lastPoint(dlg);
        const QRect line = fw::spanOf(QPoint(from.x, from.y), QPoint(to.x, to.y));
        for (size_t i = painted; i < paints.of(panel).size(); ++i)
            EXPECT_TRUE(line.contains(paints.of(panel)[i])) << m.x << "," << m.y;
    }
    EXPECT_EQ(paints.paintedBesides(panel), std::vector<std::string>{});
}

// What the ticks draw reaches the screen: the window's backing store, read
// back through the platform's grab, shows every pixel that is red in the
// panel's image. Slow walks draw a pixel or none per tick, towards every
// side.
TEST_F(TrajectoryTest, EveryTicksDrawingReachesTheScreen) {
    struct Walk {
        const char* name;
        std::vector<TrackSample> moves;
    };
    std::mt19937 random(18);
    std::uniform_int_distribution<int> step(-8, 8);
    std::vector<TrackSample> randomSteps(300);
    for (TrackSample& m : randomSteps) {
        const auto x = static_cast<int16_t>(step(random));
        m = move(x, static_cast<int16_t>(step(random)));
    }
    const Walk walks[] = {
        {"left", std::vector<TrackSample>(60, move(-3, 0))},
        {"up", std::vector<TrackSample>(60, move(0, -3))},
        {"right", std::vector<TrackSample>(60, move(3, 0))},
        {"down", std::vector<TrackSample>(60, move(0, 3))},
        {"random steps of up to 8 px", randomSteps},
    };
    useExamplePanel();
    QWidget* window = d.window();
    const QPoint panelAt = d.widget(IDC_TRACK_PANEL)->mapTo(window, QPoint(0, 0));
    for (const Walk& walk : walks) {
        SCOPED_TRACE(walk.name);
        dlg.SendMessage(WM_TIMER, kResetTimer);  // clears and starts from the middle
        dlg.KillTimer(kDrawTimer);               // the ticks are the test's
        fw::testing::spin(kQuietMs);
        for (const TrackSample& m : walk.moves) {
            ASSERT_TRUE(trackPush(m));
            dlg.SendMessage(WM_TIMER, kDrawTimer);
            QApplication::processEvents();
        }
        fw::testing::spin(kQuietMs);
        const QImage screen =
            QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        const std::vector<QPoint> red = redPixels(panelImage());
        ASSERT_GT(red.size(), 20u);
        std::vector<QPoint> unseen;
        for (QPoint p : red)
            if (screen.pixelColor(panelAt + p) != kRed) unseen.push_back(p);
        EXPECT_EQ(unseen.size(), 0u) << "of " << red.size() << " red pixels, first at "
                                     << unseen.front().x() << "," << unseen.front().y();
    }
}

TEST_F(TrajectoryTest, ARefusedSwitchOnKeepsTheTickAndThePingAndStartsNoCollector) {
    needOwnNetwork();
    connectOk();
    ASSERT_TRUE(drawing());
    ASSERT_TRUE(d.click(IDC_PING));
    box.setMisbehave(SubstituteBox::Misbehave::NoReply);
    boxReceiveTimeoutMs = 200;  // the box stays silent: no need to wait long
    ASSERT_TRUE(d.click(IDC_MONITOR));
    EXPECT_TRUE(d.checked(IDC_MONITOR));
    EXPECT_EQ(trackCollectorsAlive(), 0);
    EXPECT_TRUE(dlg.HasTimer(1));
    EXPECT_FALSE(dlg.HasTimer(kResetTimer));
    EXPECT_FALSE(d.enabled(IDC_SCREENSHOT));
    EXPECT_TRUE(seam.texts().empty());
}

TEST_F(TrajectoryTest, SwitchOnDrawsTheBoxMouseLiveAndSwitchOffJoinsTheCollector) {
    needOwnNetwork();
    useExamplePanel();
    connectOk();
    ASSERT_TRUE(d.click(IDC_PING));
    ASSERT_TRUE(d.click(IDC_MONITOR));
    EXPECT_EQ(trackCollectorsAlive(), 1);
    EXPECT_EQ(wordAt(box.received().back(), 4), 0xaa551a20u);
    EXPECT_FALSE(dlg.HasTimer(1));
    EXPECT_TRUE(d.checked(IDC_PING));
    EXPECT_TRUE(d.enabled(IDC_SCREENSHOT));
    ASSERT_TRUE(drawing());

    const Datagram r = report(100, -40);
    ASSERT_TRUE(box.sendReport(r.data(), r.size()));
    EXPECT_TRUE(waitFor([&] { return DlgAccess::lastPoint(dlg) == CPoint(238, 168); }));
    EXPECT_EQ(panelImage().pixelColor(216, 182), kRed);

    ASSERT_TRUE(d.click(IDC_MONITOR));
    EXPECT_EQ(trackCollectorsAlive(), 0);
    EXPECT_EQ(currentSample.buttons.load(), 0);
    EXPECT_EQ(wordAt(box.received().back(), 4), 0u);
    EXPECT_FALSE(dlg.HasTimer(kDrawTimer));
    EXPECT_FALSE(d.enabled(IDC_SCREENSHOT));
}

// The test thread stands in for a collector's last samples while none runs
// and timer 3 is off: a switch-on throws them away, a clear draws them.
TEST_F(TrajectoryTest, ASwitchOnEmptiesTheRingAndAClearDrawsWhatTheSwitchOffLeft) {
    needOwnNetwork();
    useExamplePanel();
    connectOk();
    ASSERT_TRUE(d.click(IDC_MONITOR));
    ASSERT_TRUE(drawing());
    ASSERT_TRUE(d.click(IDC_MONITOR));
    ASSERT_TRUE(trackPush(move(100, -40)));
    ASSERT_TRUE(d.click(IDC_MONITOR));
    EXPECT_EQ(trackRingCount(), 0u);
    ASSERT_TRUE(drawing());
    fw::testing::spin(kQuietMs);
    EXPECT_EQ(DlgAccess::lastPoint(dlg), CPoint(216, 182));

    ASSERT_TRUE(d.click(IDC_MONITOR));
    ASSERT_TRUE(trackPush(move(100, -40)));
    fw::testing::spin(kQuietMs);
    EXPECT_EQ(trackRingCount(), 1u);
    ASSERT_TRUE(d.click(IDC_CLEAR_TRACK));
    EXPECT_TRUE(waitFor([&] { return DlgAccess::lastPoint(dlg) == CPoint(238, 168); }));
}

TEST_F(TrajectoryTest, OnOffCyclesLeaveOneCollectorAtMost) {
    needOwnNetwork();
    connectOk();
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(d.click(IDC_MONITOR));
        EXPECT_EQ(trackCollectorsAlive(), 1);
        ASSERT_TRUE(d.click(IDC_MONITOR));
        EXPECT_EQ(trackCollectorsAlive(), 0);
    }
}

TEST_F(TrajectoryTest, ClosingTheDialogStopsTheCollector) {
    needOwnNetwork();
    {
        Czelvorn上位机程序Dlg other;
        DialogDriver o(other);
        o.setText(IDC_IPADDRESS, "127.0.0.1");
        o.setText(IDC_PORT, std::to_string(box.port()));
        o.setText(IDC_UUID, "12345678");
        ASSERT_TRUE(o.click(IDC_CONNECT));
        ASSERT_TRUE(o.click(IDC_MONITOR));
        ASSERT_EQ(trackCollectorsAlive(), 1);
    }
    EXPECT_EQ(trackCollectorsAlive(), 0);
    EXPECT_FALSE(trackCollector.joinable());
}

// By hand: a walk of the box's mouse, drawn live, saved as trajectory.png in
// the build folder to look at.
TEST_F(TrajectoryTest, AScriptedWalkIsDrawnLive) {
    needOwnNetwork();
    std::vector<Datagram> walk;
    for (int i = 0; i < 360; ++i) {
        const double a = i * M_PI / 90;  // two turns, growing
        const double r = 2 + i / 40.0;
        walk.push_back(report(static_cast<int16_t>(std::lround(r * std::cos(a))) + i % 2,
                              static_cast<int16_t>(std::lround(r * std::sin(a)))));
    }
    box.setReportScript(walk);
    box.setReportsPerSecond(400);
    connectOk();
    ASSERT_TRUE(d.click(IDC_MONITOR));
    ASSERT_TRUE(waitFor([&] { return box.reportsSent() >= walk.size(); }, 20000));
    ASSERT_TRUE(waitFor([] { return trackRingCount() == 0; }));
    fw::testing::spin(kQuietMs);
    // About 460 pixels when every report is sampled. The collector keeps
    // only the latest report, so a loaded machine (sanitizers, parallel
    // tests) loses some steps: 285 were seen. A hundred is still a walk.
    EXPECT_GT(redPixels(panelImage()).size(), 100u);
    const QString path = QStringLiteral(DIALOG_PICTURE_DIR "/trajectory.png");
    EXPECT_TRUE(d.render().save(path)) << path.toStdString();
}

}  // namespace
