/*
 * Checks that ChatTime writes a moment as year-month-day and hour:minutes:seconds with no leading
 * zero on month, day or hour. This is the same shape the history tests pass to AddNode. The
 * default locale must never change it: not its digits and not a 12-hour clock.
 */
#include "dialog/chattime.h"

#include <QLocale>
#include <QTest>

class TestChatTime final : public QObject
{
    Q_OBJECT

private slots:
    // texts sets the default locale, so it is reset after every row to keep it from carrying into
    // later rows and tests.
    void cleanup() { QLocale::setDefault(QLocale::c()); }

    void texts_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QDateTime>("moment");
        QTest::addColumn<QString>("dateTime");
        QTest::addColumn<QString>("time");

        // 9 o'clock on 5 March shows the fields written without a leading zero.
        const QDateTime morning(QDate(2009, 3, 5), QTime(9, 4, 7));
        QTest::newRow("no leading zeros") << "zh_CN" << morning << "2009-3-5 9:04:07"
                                          << "9:04:07";
        QTest::newRow("two-digit fields")
            << "zh_CN" << QDateTime(QDate(2010, 12, 31), QTime(23, 59, 59)) << "2010-12-31 23:59:59"
            << "23:59:59";
        QTest::newRow("midnight keeps its time")
            << "zh_CN" << QDateTime(QDate(2009, 3, 5), QTime(0, 0)) << "2009-3-5 0:00:00"
            << "0:00:00";
        QTest::newRow("German locale") << "de_DE" << morning << "2009-3-5 9:04:07"
                                       << "9:04:07";
        QTest::newRow("Arabic digits locale") << "ar_EG" << morning << "2009-3-5 9:04:07"
                                              << "9:04:07";
        QTest::newRow("US 12-hour locale")
            << "en_US" << QDateTime(QDate(2009, 3, 5), QTime(21, 4, 7)) << "2009-3-5 21:04:07"
            << "21:04:07";
        // An invalid date-time gives two empty strings.
        QTest::newRow("never set") << "zh_CN" << QDateTime() << ""
                                   << "";
    }

    void texts()
    {
        QFETCH(QString, locale);
        QFETCH(QDateTime, moment);
        QLocale::setDefault(QLocale(locale));
        QTEST(ChatTime::dateTimeText(moment), "dateTime");
        QTEST(ChatTime::timeText(moment), "time");
    }
};

QTEST_GUILESS_MAIN(TestChatTime)
#include "tst_chattime.moc"
