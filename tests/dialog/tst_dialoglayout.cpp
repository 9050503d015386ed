/*
 * Checks DialogGeometry's pure calculations without showing anything on screen. layOut turns one
 * fixed set of sizes into frame and widget rectangles, with and without the side panel.
 * ShakeMotion, once started, yields one offset per tick until the motion ends.
 */
#include "dialog/dialoglayout.h"

#include <QTest>

using namespace DialogGeometry;

class TestDialogLayout final : public QObject
{
    Q_OBJECT

private:
    // Fixed sizes for every layout case. The expected rectangles below show a 40-unit gap around
    // both frames and a 1200-high input box.
    static Input input(bool panelShown)
    {
        Input in;
        in.inner = QSize(9000, 7000);
        in.panelShown = panelShown;
        in.topBandHeight = 400;
        in.bar = QSize(1600, 450);
        in.toolBarHeight = 500;
        in.toggle = QSize(400, 300);
        in.hintHeight = 250;
        return in;
    }

private slots:
    void panelShown()
    {
        const Layout l = layOut(input(true));
        // The side panel is 3000 wide and sits 40 from the right edge. It starts 40 below the
        // 400-high top band (y 440) and ends 40 above the bottom: 7000 - 40 - 440 = 6520 high.
        QCOMPARE(l.sideFrame, QRect(9000 - 40 - 3000, 440, 3000, 7000 - 40 - 440));
        // The main frame fills the space left of the panel: 5960 - 80 - 40 = 5840 wide, with the
        // same 6520 height.
        QCOMPARE(l.mainFrame, QRect(40, 440, 5960 - 80 - 40, 6520));
        QCOMPARE(l.rightInfo, QRect(0, 0, 3000, 6520));
        const int width = l.mainFrame.width();
        // Rectangles inside the main frame use its own coordinates. The send bar sits at the
        // bottom, 10 in from the right edge.
        QCOMPARE(l.bar, QRect(width - 1600 - 10, 6520 - 450, 1600, 450));
        QCOMPARE(l.hint.center().y(), l.bar.center().y());
        QCOMPARE(l.hint.left(), 0);
        // The input box is 1200 high, 40 above the bar. The tool bar sits directly above it, the
        // toggle 100 below the tool bar's top at the right edge, and the transcript fills
        // everything from the top down to the tool bar.
        QCOMPARE(l.input, QRect(0, l.bar.top() - 1200 - 40, width, 1200));
        QCOMPARE(l.toolBar, QRect(0, l.input.top() - 500, width, 500));
        QCOMPARE(l.toggle, QRect(width - 400, l.toolBar.top() + 100, 400, 300));
        QCOMPARE(l.transcript, QRect(0, 0, width, l.toolBar.top()));
    }

    void panelHidden()
    {
        const Layout l = layOut(input(false));
        // With the panel hidden the side frame is null and the main frame spans the full width
        // less 40 on each side.
        QVERIFY(l.sideFrame.isNull());
        QCOMPARE(l.mainFrame, QRect(40, 440, 9000 - 40 - 40, 7000 - 40 - 440));
        QCOMPARE(l.transcript.width(), l.mainFrame.width());
        // The +1 is needed because QRect::right is inclusive; the bar still ends 10 short of the
        // main frame's right edge.
        QCOMPARE(l.bar.right() + 1, l.mainFrame.width() - 10);
    }

    void shakeRunsEightyTicksAndReturns()
    {
        ShakeMotion shake;
        shake.start();
        QList<QPoint> moves;
        int ticks = 0;
        // tick returns an offset while the motion runs and nullopt when it ends; the 1000-tick
        // guard stops a motion that never ends.
        for (;;) {
            ++ticks;
            const std::optional<QPoint> offset = shake.tick();
            if (!offset)
                break;
            moves.append(*offset);
            QVERIFY(ticks < 1000);
        }
        // 80 ticks: 79 offsets, then the nullopt that ends the motion.
        QCOMPARE(ticks, 80);
        QCOMPARE(moves.size(), 79);
        // Seven moves at offset 100 (steps 7..1), then eight for each of 90..10.
        QCOMPARE(moves.first(), QPoint(-100, 100)); // step 7
        QCOMPARE(moves.at(1), QPoint(100, 100));    // step 6
        QCOMPARE(moves.at(6), QPoint(100, -100));   // step 1
        QCOMPARE(moves.at(7), QPoint(-90, -90));    // step 8
        QCOMPARE(moves.last(), QPoint(10, -10));    // amplitude 1, step 1
        // The timer is stopped after the return; a new shake starts over.
        shake.start();
        // After a finished shake, start begins again from the first offset.
        QCOMPARE(shake.tick(), std::optional<QPoint>(QPoint(-100, 100)));
    }

    void shakeNotStartedDoesNothing()
    {
        ShakeMotion shake;
        // tick on a shake that was never started yields nothing.
        QCOMPARE(shake.tick(), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestDialogLayout)
#include "tst_dialoglayout.moc"
