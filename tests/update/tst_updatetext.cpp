/*
 * Table-driven checks of the two update text formatters. SizeText turns a byte count into a whole
 * or rounded figure in units that step by 1024, and TimeText turns seconds into an
 * hours:minutes:seconds clock. Each _data method adds named rows, which the matching test fetches
 * and compares with one call.
 */
#include "update/updatetext.h"

#include <QTest>

class TestUpdateText final : public QObject
{
    Q_OBJECT

private slots:
    void sizeText_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0B");
        // Below 1024 the fraction is dropped rather than rounded, so 1023.9 gives 1023B and not
        // 1024B or 1KB.
        QTest::newRow("whole part below 1024") << 1023.9 << QStringLiteral("1023B");
        QTest::newRow("1023") << 1023.0 << QStringLiteral("1023B");
        QTest::newRow("1024") << 1024.0 << QStringLiteral("1KB");
        QTest::newRow("1536") << 1536.0 << QStringLiteral("1.5KB");
        QTest::newRow("2048") << 2048.0 << QStringLiteral("2KB");
        // 1100 / 1024 = 1.0742..., which is kept to two decimals as 1.07KB; the 1536 and 2048 rows
        // show that trailing zeros are dropped.
        QTest::newRow("two decimals") << 1100.0 << QStringLiteral("1.07KB");
        QTest::newRow("1310720") << 1310720.0 << QStringLiteral("1.25MB");
        // 1048575 / 1024 = 1023.999..., which rounds to 1024 while the unit stays KB instead of
        // moving to MB.
        QTest::newRow("rounds up to 1024") << 1048575.0 << QStringLiteral("1024KB");
        QTest::newRow("gigabytes") << 3.0 * 1024 * 1024 * 1024 << QStringLiteral("3GB");
        // From 1024GB upwards no unit applies, and the expected result is a null QString.
        QTest::newRow("1024 GB and more") << 1024.0 * 1024 * 1024 * 1024 << QString();
    }

    void sizeText()
    {
        QFETCH(double, bytes);
        QFETCH(QString, expected);
        QCOMPARE(SizeText(bytes), expected);
    }

    void timeText_data()
    {
        QTest::addColumn<qint32>("seconds");
        QTest::addColumn<QString>("expected");
        QTest::newRow("zero") << 0 << QStringLiteral("00:00:00");
        QTest::newRow("3725") << 3725 << QStringLiteral("01:02:05");
        QTest::newRow("a second short of a day") << 86399 << QStringLiteral("23:59:59");
        // A whole day or more and any negative count cannot fit on the clock, so these give
        // dashes.
        QTest::newRow("a whole day") << 86400 << QStringLiteral("--:--:--");
        QTest::newRow("largest") << std::numeric_limits<qint32>::max()
                                 << QStringLiteral("--:--:--");
        QTest::newRow("negative") << -5 << QStringLiteral("--:--:--");
    }

    void timeText()
    {
        QFETCH(qint32, seconds);
        QFETCH(QString, expected);
        QCOMPARE(TimeText(seconds), expected);
    }
};

QTEST_GUILESS_MAIN(TestUpdateText)
#include "tst_updatetext.moc"
