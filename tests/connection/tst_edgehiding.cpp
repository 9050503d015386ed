/*
 * Checks EdgeHiding::tick, a function that, from the cursor, the window frame and the screen
 * width, decides whether the frame slides towards a screen edge, jumps back into view, or stays
 * put. Positions are worked in twips at 15 per pixel (1024 pixels = 15360 twips), and each Move
 * carries both the exact twips and the pixel position. slide feeds each result back into the frame
 * until the position stops changing, while touchBringsBack and staysPut check single ticks. No
 * application object is needed.
 */
#include "connection/edgehiding.h"

#include <QTest>

using EdgeHiding::Move;

// Lets Move::Axis be a column type in the data-driven tables.
Q_DECLARE_METATYPE(Move::Axis)

namespace {

// Screen of 1024 × 768 pixels (15360 twips wide); the window at its design size, 3660 × 7680
// twips, which is 244 × 512 pixels.
constexpr int ScreenWidth = 1024;
// A cursor position outside every frame used below, so the window never counts as touched.
const QPoint FarAway(600, 700);

// Moves the frame along the Move's axis to its pixel position; Axis::None leaves it unchanged.
QRect applied(QRect frame, const Move &move)
{
    if (move.axis == Move::Axis::Top)
        frame.moveTop(move.pixels);
    else if (move.axis == Move::Axis::Left)
        frame.moveLeft(move.pixels);
    return frame;
}

} // namespace

class tst_EdgeHiding final : public QObject
{
    Q_OBJECT

private slots:
    void slide_data();
    void slide();
    void touchBringsBack_data();
    void touchBringsBack();
    void staysPut_data();
    void staysPut();
};

// Worked example for "top": 512 pixels are 7680 twips, so from top 0 the first step is (7680 - 40
// + 0) / 8 = 955 up, to -955 twips, shown as pixel -64 because -63.67 is rounded towards the
// hidden side; the next tick starts from -64 pixels = -960 twips and goes to -960 - 6680 / 8 =
// -1795. For "right", left 780 pixels = 11700 twips and (15320 - 11700) / 4 = 905 give 12605
// twips, rounded up to pixel 841.
void tst_EdgeHiding::slide_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<Move::Axis>("axis");
    QTest::addColumn<int>("direction");
    QTest::addColumn<QList<double>>("firstTwips");
    QTest::addColumn<QList<int>>("firstPixels");
    QTest::addColumn<double>("endTwips");
    QTest::addColumn<int>("endPixels");

    // Up by an eighth of what is left: (7680 - 40 + top) / 8.
    QTest::newRow("top") << QRect(400, 0, 244, 512) << Move::Axis::Top << -1
                         << QList<double>{-955, -1795, -2530} << QList<int>{-64, -120, -169}
                         << -7640.0 << -510;
    // A frame within 4 pixels of the top counts as docked.
    QTest::newRow("near top") << QRect(400, 4, 244, 512) << Move::Axis::Top << -1
                              << QList<double>{60 - 7700.0 / 8} << QList<int>{-61} << -7640.0
                              << -510;
    // Sideways by a quarter: (3660 - 40 + left) / 4.
    QTest::newRow("left") << QRect(2, 100, 244, 512) << Move::Axis::Left << -1
                          << QList<double>{-882.5, -1568.75} << QList<int>{-59, -105} << -3620.0
                          << -242;
    // Right edge at the screen's: towards screen width - 40 twips.
    QTest::newRow("right") << QRect(780, 100, 244, 512) << Move::Axis::Left << 1
                           << QList<double>{12605, 13291.25} << QList<int>{841, 887} << 15320.0
                           << 1022;
    // A window sticking out on the right is docked there too.
    QTest::newRow("beyond right") << QRect(900, 100, 244, 512) << Move::Axis::Left << 1
                                  << QList<double>{13500 + 1820.0 / 4} << QList<int>{931} << 15320.0
                                  << 1022;
}

void tst_EdgeHiding::slide()
{
    QFETCH(QRect, frame);
    QFETCH(Move::Axis, axis);
    QFETCH(int, direction);
    QFETCH(QList<double>, firstTwips);
    QFETCH(QList<int>, firstPixels);
    QFETCH(double, endTwips);
    QFETCH(int, endPixels);

    Move move;
    // Starts from the frame's edge on the tested axis so the direction of the first tick can be
    // checked.
    int previous = axis == Move::Axis::Top ? frame.top() : frame.left();
    // 100 ticks are far more than the fractional approach needs; the loop leaves as soon as a tick
    // returns the position it started from.
    for (int step = 0; step < 100; ++step) {
        move = EdgeHiding::tick({FarAway, frame, ScreenWidth});
        QCOMPARE(move.axis, axis);
        QVERIFY(!move.raise);
        if (step < firstTwips.size()) {
            QCOMPARE(move.twips, firstTwips.at(step));
            QCOMPARE(move.pixels, firstPixels.at(step));
        }
        // No change in pixels means the strip position has been reached.
        if (move.pixels == previous)
            break;
        // Every tick moves by at least one pixel, towards the hidden side.
        QVERIFY2((move.pixels - previous) * direction > 0, qPrintable(QString::number(step)));
        previous = move.pixels;
        // Applying the move feeds the new position into the next tick, as a timer would.
        frame = applied(frame, move);
    }
    // The strip of 40 twips is reached and kept.
    QCOMPARE(move.twips, endTwips);
    QCOMPARE(move.pixels, endPixels);
    // One more tick at the end position must keep the window there.
    QCOMPARE(EdgeHiding::tick({FarAway, frame, ScreenWidth}).pixels, endPixels);
}

// Frames already hidden or sticking out, with the cursor touching them. At the top and left the
// window returns to -10 twips, pixel -1 after rounding -0.67 down; at the right it returns to
// 15360 - 3660 = 11700 twips, pixel 780, where it just fits.
void tst_EdgeHiding::touchBringsBack_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<Move::Axis>("axis");
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixels");

    QTest::newRow("top strip") << QRect(400, -510, 244, 512) << QPoint(500, 0) << Move::Axis::Top
                               << -10.0 << -1;
    QTest::newRow("left strip") << QRect(-242, 100, 244, 512) << QPoint(0, 300) << Move::Axis::Left
                                << -10.0 << -1;
    QTest::newRow("right strip") << QRect(1022, 100, 244, 512) << QPoint(1023, 300)
                                 << Move::Axis::Left << 15360.0 - 3660 << 780;
    QTest::newRow("sticking out right") << QRect(781, 100, 244, 512) << QPoint(900, 300)
                                        << Move::Axis::Left << 15360.0 - 3660 << 780;
}

void tst_EdgeHiding::touchBringsBack()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, cursor);
    QFETCH(Move::Axis, axis);
    QFETCH(double, twips);
    QFETCH(int, pixels);

    const Move move = EdgeHiding::tick({cursor, frame, ScreenWidth});
    QCOMPARE(move.axis, axis);
    QCOMPARE(move.twips, twips);
    QCOMPARE(move.pixels, pixels);
    // Bringing the window back also asks for it to be raised.
    QVERIFY(move.raise);
}

// Frames that must not move: 5 pixels from an edge is past the 4-pixel docking margin, a left of
// 779 leaves the right edge at 1023, short of 1024, a cursor inside a free window keeps it, and a
// docked frame passed as not visible is left alone.
void tst_EdgeHiding::staysPut_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QPoint>("cursor");
    QTest::addColumn<bool>("visible");

    QTest::newRow("free") << QRect(400, 100, 244, 512) << FarAway << true;
    QTest::newRow("5 pixels from the top") << QRect(400, 5, 244, 512) << FarAway << true;
    QTest::newRow("5 pixels from the left") << QRect(5, 100, 244, 512) << FarAway << true;
    QTest::newRow("1 pixel short of the right") << QRect(779, 100, 244, 512) << FarAway << true;
    QTest::newRow("cursor inside a free window")
        << QRect(400, 100, 244, 512) << QPoint(500, 300) << true;
    QTest::newRow("docked but hidden") << QRect(400, 0, 244, 512) << FarAway << false;
}

void tst_EdgeHiding::staysPut()
{
    QFETCH(QRect, frame);
    QFETCH(QPoint, cursor);
    QFETCH(bool, visible);

    // The fourth field is the visibility flag; the other tests leave it at its default, which
    // behaves as visible there.
    const Move move = EdgeHiding::tick({cursor, frame, ScreenWidth, visible});
    QCOMPARE(move.axis, Move::Axis::None);
    QVERIFY(!move.raise);
}

QTEST_APPLESS_MAIN(tst_EdgeHiding)
#include "tst_edgehiding.moc"
