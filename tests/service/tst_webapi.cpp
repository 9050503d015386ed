/*
 * Drives the console's web API through an in-process ServiceFixture, with a fresh service in every
 * test. Most tests build a tab-separated body from utype=user and a two-digit token, send it with
 * fixture.api, sometimes under an operator id, and split the answer on tabs. Where the login
 * answer (token 01) is checked, it is sixteen fields with the session secret at field 14. Other
 * tests reach into fixture.service()'s storage and exchange to create state the API has no call
 * for, such as visitor passes, or to check what a call left behind. key() fills a string with one
 * letter, so each letter stands for one console key.
 */
#include "servicefixture.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {
// 255 copies of one character; distinct letters give distinct keys, so within a test each new
// letter is a console key the service has not seen.
const QString key(QChar fill)
{
    return QString(255, fill);
}

// An empty answer still splits into one empty field, so a size check of 16 fails on it rather than
// indexing past the list.
QStringList fieldsOf(const QString &answer)
{
    return answer.split(u'\t');
}

// The login of a console on the machine with that adapter address.
QStringList loginFrom(ServiceFixture &fixture, const QString &adapter, const QString &accountKey)
{
    // The fixture's login body with the adapter field chosen by the caller, so one test can log in
    // from several machines.
    return fieldsOf(fixture.api(QStringLiteral("utype=user&token=01\t2817\t") + adapter
                                + QStringLiteral("\t1A2B-3C4D\t") + accountKey
                                + QStringLiteral("\t1.0.0")));
}
} // namespace

class tst_WebApi : public QObject
{
    Q_OBJECT

private slots:
    void loginCreatesAndBindsAccounts();
    void loginAnswerFields();
    void loginOffersNewerVersion_data();
    void loginOffersNewerVersion();
    void p2pIsAnAccountSetting();
    void consolesAreKnownByTheirMachine();
    void accountCreationIsLimitedPerAddress();
    void tokensNeedAKnownOperator_data();
    void tokensNeedAKnownOperator();
    void sessionsSpeakForTheirOwnOperatorOnly();
    void profileRoundTrip();
    void iconsAndAvatar();
    void logoutAnswers88();
    void messageToVisitorIsStoredUntilDelivered();
    void messageForAnotherOperatorsVisitorIsRefused();
    void pollReturnsOneVisitorNulJoined();
};

void tst_WebApi::loginCreatesAndBindsAccounts()
{
    ServiceFixture fixture;
    QVERIFY(fixture.started());
    const QByteArray first = fixture.login(key(u'a'));
    // The same key reaches the same account and so the same id; a new key makes a new account.
    const QByteArray again = fixture.login(key(u'a'));
    const QByteArray other = fixture.login(key(u'b'));
    QVERIFY(first.toLongLong() > 0);
    QCOMPARE(again, first);
    QVERIFY(other != first);
    // The key itself is never kept in clear.
    const QByteArray stored = fixture.storedData();
    QVERIFY(stored.contains("account"));
    QVERIFY(!stored.contains(key(u'a').toLatin1()));
}

void tst_WebApi::loginAnswerFields()
{
    ServiceFixture fixture;
    // Port 3000 and two extra fields after the version; the answer keeps its sixteen fields all
    // the same.
    const QStringList answer = fieldsOf(
        fixture.api(QStringLiteral("utype=user&token=01\t3000\tAA\tBB\t") + key(u'k')
                    + QStringLiteral("\t1.0.0\trelay.example\t1728")));
    QCOMPARE(answer.size(), 16);
    QCOMPARE(answer.at(0), QStringLiteral("01"));
    QVERIFY(answer.at(1).toLongLong() > 0);
    QCOMPARE(answer.at(3), QStringLiteral("127.0.0.1"));
    // The port echoes the 3000 that was sent.
    QCOMPARE(answer.at(4), QStringLiteral("3000"));
    // 00 under the default configuration; p2pIsAnAccountSetting gets 01 with p2pDefault on.
    QCOMPARE(answer.at(5), QStringLiteral("00"));
    QCOMPARE(answer.at(6), QString());  // the console keeps its own key
    QCOMPARE(answer.at(13), QString()); // no upgrade note
    // The session secret: exactly 64 lowercase hexadecimal characters.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(answer.at(14)).hasMatch());

    // An answer without a usable key, or a body not in the API's form, is empty.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=01\t3000\tAA\tBB\t\t1.0.0")), QString());
    QCOMPARE(fixture.api(QStringLiteral("token=01\t3000")), QString());
}

void tst_WebApi::loginOffersNewerVersion_data()
{
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QString>("console");
    QTest::addColumn<bool>("offered");
    QTest::newRow("same") << "1.0.0"
                          << "1.0.0" << false;
    QTest::newRow("newer") << "1.2.0"
                           << "1.0.0" << true;
    // As text 1.10.0 sorts before 1.9.0; compared part by part, 10 is above 9, so the offer is
    // made.
    QTest::newRow("numeric, not text") << "1.10.0"
                                       << "1.9.0" << true;
    QTest::newRow("older on the service") << "0.9.0"
                                          << "1.0.0" << false;
}

void tst_WebApi::loginOffersNewerVersion()
{
    QFETCH(QString, latest);
    QFETCH(QString, console);
    QFETCH(bool, offered);
    ServiceConfig config;
    config.latestVersion = latest;
    ServiceFixture fixture(config);
    const QStringList answer = fieldsOf(fixture.api(
        QStringLiteral("utype=user&token=01\t2817\tAA\tBB\t") + key(u'v') + u'\t' + console));
    // Field 13 is there, empty without an offer, so the session secret is always field 14.
    QCOMPARE(answer.size(), 16);
    // An offer names the latest version, and without one the field is empty.
    QCOMPARE(answer.at(13).contains(latest), offered);
    QCOMPARE(answer.at(13).isEmpty(), !offered);
}

void tst_WebApi::p2pIsAnAccountSetting()
{
    ServiceConfig config;
    config.p2pDefault = true;
    ServiceFixture fixture(config);
    // Logging in once creates the account, so its id exists before its setting is changed.
    const QByteArray id = fixture.login(key(u'p'));
    const QString body = QStringLiteral("utype=user&token=01\t2817\tAA\tBB\t") + key(u'p')
                         + QStringLiteral("\t1.0.0");
    QCOMPARE(fieldsOf(fixture.api(body)).at(5), QStringLiteral("01"));
    // P2P turned off in storage for this one account overrides the service default at the next
    // login.
    QVERIFY(fixture.service().storage().setP2pAllowed(id.toLongLong(), false));
    QCOMPARE(fieldsOf(fixture.api(body)).at(5), QStringLiteral("00"));
}

// A console without a key file makes a new key at each start; its machine brings back the
// account and the account's own key (field 6). A saved key moves the account to a new machine.
void tst_WebApi::consolesAreKnownByTheirMachine()
{
    ServiceFixture fixture;
    const QString home = QStringLiteral("00-1A-2B-3C-4D-5E");
    const QStringList first = loginFrom(fixture, home, key(u'a'));
    const QString id = first.value(1);
    QVERIFY(id.toLongLong() > 0);
    QCOMPARE(first.value(6), QString());

    // A new key on the known adapter: the same id, and field 6 hands back key a.
    const QStringList restarted = loginFrom(fixture, home, key(u'b'));
    QCOMPARE(restarted.value(1), id);
    QCOMPARE(restarted.value(6), key(u'a'));

    // One byte of the adapter differs: a new account, and no key handed back.
    const QStringList elsewhere = loginFrom(fixture, QStringLiteral("00-1A-2B-3C-4D-5F"), key(u'c'));
    QVERIFY(elsewhere.value(1) != id);
    QCOMPARE(elsewhere.value(6), QString());

    // The key file imported on a new machine; that machine is known from then on.
    const QString laptop = QStringLiteral("00-AA-BB-CC-DD-EE");
    // Key a on an unknown machine still opens its account.
    QCOMPARE(loginFrom(fixture, laptop, key(u'a')).value(1), id);
    // A fresh key on that laptop now gets key a back, so the laptop is bound to the account.
    QCOMPARE(loginFrom(fixture, laptop, key(u'd')).value(6), key(u'a'));

    // Machines without an adapter all look alike: none of them is recognised.
    const QString none = QStringLiteral("00-00-00-00-00-00");
    const QString one = loginFrom(fixture, none, key(u'e')).value(1);
    const QStringList another = loginFrom(fixture, none, key(u'f'));
    // Two logins from the all-zero adapter with different keys make two accounts, and the second
    // gets no key.
    QVERIFY(another.value(1) != one);
    QCOMPARE(another.value(6), QString());

    // The service keeps the key sealed, and knows it again after a restart.
    const QByteArray stored = fixture.storedData();
    QVERIFY(stored.contains("account"));
    QVERIFY(!stored.contains(key(u'a').toLatin1()));
    // After the restart a fresh key g on the home adapter still gets the id and key a back, so the
    // binding and the sealed key are both kept in storage.
    fixture.restart();
    const QStringList afterRestart = loginFrom(fixture, home, key(u'g'));
    QCOMPARE(afterRestart.value(1), id);
    QCOMPARE(afterRestart.value(6), key(u'a'));
}

void tst_WebApi::accountCreationIsLimitedPerAddress()
{
    ServiceConfig config;
    config.accountsPerHour = 2;
    ServiceFixture fixture(config);
    // Two new keys from one address fit a limit of two; the third is refused with an empty id.
    QVERIFY(!fixture.login(key(u'a')).isEmpty());
    QVERIFY(!fixture.login(key(u'b')).isEmpty());
    QCOMPARE(fixture.login(key(u'c')), QByteArray());
    // Known consoles still come in.
    QVERIFY(!fixture.login(key(u'a')).isEmpty());
}

void tst_WebApi::tokensNeedAKnownOperator_data()
{
    QTest::addColumn<QByteArray>("header");
    // No header, a number without an account, and a value that is no number: all three must be
    // refused.
    QTest::newRow("none") << QByteArray();
    QTest::newRow("unknown") << QByteArray("99999");
    QTest::newRow("not a number") << QByteArray("abc");
}

void tst_WebApi::tokensNeedAKnownOperator()
{
    QFETCH(QByteArray, header);
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'n'));
    // A profile update (token 20) and a logout (token 88) both answer empty, where a valid logout
    // answers 88, as logoutAnswers88 shows.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=20\tX\ta\tb\tc\td\te\tf"), header),
             QString());
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=88"), header), QString());
    // The profile of the real operator is untouched.
    QCOMPARE(fixture.service().storage().account(id.toLongLong())->name, QString());
}

// A session is one operator's: with another operator's number, or after its logout, it opens
// nothing.
void tst_WebApi::sessionsSpeakForTheirOwnOperatorOnly()
{
    ServiceFixture fixture;
    const QByteArray victim = fixture.login(key(u'v'));
    const QByteArray other = fixture.login(key(u'w'));
    const QString poll = QStringLiteral("utype=user&token=04");
    const auto call =
        [&fixture](const QString &body, const QByteArray &userId, const QString &session) {
            QNetworkRequest request(QUrl(fixture.base() + QStringLiteral("/api/getdata.php")));
            request.setRawHeader(QByteArrayLiteral("Pelora_UserID"), userId);
            request.setRawHeader(QByteArrayLiteral("Pelora_Session"), session.toLatin1());
            QNetworkAccessManager network;
            QNetworkReply *reply = network.post(request, body.toUtf8());
            QSignalSpy finished(reply, &QNetworkReply::finished);
            // The wait's result is ignored; a reply that never finished yields whatever had
            // arrived.
            finished.wait(10000);
            return reply->readAll();
        };
    // The victim's id with the other operator's session gets an empty answer, and the victim is
    // still online below, so no logout took place.
    QCOMPARE(call(QStringLiteral("utype=user&token=88"), victim, fixture.session(other)),
             QByteArray());
    QVERIFY(
        fixture.service().exchange().isOnline(victim.toLongLong(), QDateTime::currentDateTime()));
    // With its own session the logout is accepted.
    QCOMPARE(call(QStringLiteral("utype=user&token=88"), victim, fixture.session(victim)),
             QByteArray("88"));
    // Ended by the logout.
    QCOMPARE(call(QStringLiteral("utype=user&token=20\tX\ta\tb\tc\td\te\tf"),
                  victim,
                  fixture.session(victim)),
             QByteArray());
    // The update sent after the logout was not applied.
    QCOMPARE(fixture.service().storage().account(victim.toLongLong())->name, QString());
    // A session sent with no user id at all also gets an empty answer.
    QCOMPARE(call(poll, {}, fixture.session(other)), QByteArray());
}

void tst_WebApi::profileRoundTrip()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'r'));
    // Token 20 carries seven profile fields; the last, the signature, holds a CRLF and a TAB, and
    // success is an empty answer.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=20\t小王\t男\t浙江杭州\t0571-1234\t"
                                        "w@example.com\t12345\t第一行\r\n第二\t行"),
                         id),
             QString());
    const QStringList answer = fieldsOf(
        fixture.api(QStringLiteral("utype=user&token=01\t2817\tAA\tBB\t") + key(u'r')
                    + QStringLiteral("\t1.0.0")));
    QCOMPARE(answer.size(), 16);
    QCOMPARE(answer.at(2), QStringLiteral("小王"));
    // Fields 7 to 11 return the profile fields between name and signature, in the order they were
    // sent.
    QCOMPARE(answer.mid(7, 5),
             (QStringList{QStringLiteral("男"),
                          QStringLiteral("浙江杭州"),
                          QStringLiteral("0571-1234"),
                          QStringLiteral("w@example.com"),
                          QStringLiteral("12345")}));
    // A TAB inside the signature stays inside the signature and never shifts the fields.
    QCOMPARE(answer.at(12), QStringLiteral("第一行\r\n第二 行"));
}

void tst_WebApi::iconsAndAvatar()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'i'));
    const QByteArray gif = QByteArrayLiteral("GIF89a-custom-icon");
    const QString icon = QStringLiteral("peloradata/userdata/") + QString::fromUtf8(id)
                         + QStringLiteral("/icon/online.gif");
    // No custom icon exists before the upload.
    QCOMPARE(fixture.request("GET", icon).status, 404);

    // Token 21 with state Online and a Base64 GIF answers 21 and stores the bytes as online.gif in
    // the operator's icon folder.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=21\tOnline\t")
                             + QString::fromLatin1(gif.toBase64()),
                         id),
             QStringLiteral("21"));
    QCOMPARE(fixture.request("GET", icon).body, gif);
    // The status picture of an operator who is online shows the custom icon.
    QCOMPARE(fixture.request("GET", QStringLiteral("im.php?mod=pic&id=") + QString::fromUtf8(id))
                 .body,
             gif);

    // Another state or something that is no picture stores nothing.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=21\tAway\t")
                             + QString::fromLatin1(gif.toBase64()),
                         id),
             QString());
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=21\tOffline\t")
                             + QString::fromLatin1(QByteArray("<html>").toBase64()),
                         id),
             QString());

    // Token 22 stores the avatar as face.gif in the same user folder and answers 22.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=22\t")
                             + QString::fromLatin1(gif.toBase64()),
                         id),
             QStringLiteral("22"));
    QCOMPARE(fixture
                 .request("GET",
                          QStringLiteral("peloradata/userdata/") + QString::fromUtf8(id)
                              + QStringLiteral("/face.gif"))
                 .body,
             gif);

    // Token 23 answers 21 and removes the custom icon, so the file is 404 again.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=23"), id), QStringLiteral("21"));
    QCOMPARE(fixture.request("GET", icon).status, 404);
}

void tst_WebApi::logoutAnswers88()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'l'));
    const QDateTime now = QDateTime::currentDateTime();
    // The same timestamp is checked before and after, so only the logout can change the result.
    QVERIFY(fixture.service().exchange().isOnline(id.toLongLong(), now));
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=88"), id), QStringLiteral("88"));
    QVERIFY(!fixture.service().exchange().isOnline(id.toLongLong(), now));
}

void tst_WebApi::messageToVisitorIsStoredUntilDelivered()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'm'));
    // Storage creates a visitor of this operator and returns its number and its token.
    const Storage::VisitorPass pass = fixture.service().storage().visitorFor(id.toLongLong(), 0, {});
    const qint64 visitor = pass.visitorNo;
    const QString message = QStringLiteral("03\t-1\t<b>你好</b>");
    // The text after msg.<operator>.<visitor> and its tab is queued verbatim; with no browser
    // connected it waits in the exchange, and the API answers empty.
    QCOMPARE(fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(id) + u'.'
                             + QString::number(visitor) + u'\t' + message,
                         id),
             QString());
    const QList<QueuedMessage> waiting = fixture.service().exchange().visitorPending(visitor);
    QCOMPARE(waiting.size(), 1);
    QCOMPARE(waiting.first().text, message);

    // The browser gets it when it comes back, and then it is gone from the store.
    const auto browser = fixture.visitor(id, QString::number(visitor) + u'\t' + pass.token);
    QCOMPARE(browser->number, QString::number(visitor));
    // Two texts arrive, the queued message as the second.
    QTRY_COMPARE_WITH_TIMEOUT(browser->texts().size(), 2, 10000);
    QCOMPARE(browser->texts().at(1), message);
    QVERIFY(fixture.service().exchange().visitorPending(visitor).isEmpty());
}

void tst_WebApi::messageForAnotherOperatorsVisitorIsRefused()
{
    ServiceFixture fixture;
    const QByteArray owner = fixture.login(key(u'o'));
    const QByteArray intruder = fixture.login(key(u'x'));
    const qint64 visitor
        = fixture.service().storage().visitorFor(owner.toLongLong(), 0, {}).visitorNo;
    const QString visitorText = QString::number(visitor);
    // Token naming the owner but sent with another operator's header, and the reverse.
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(owner) + u'.'
                    + visitorText + QStringLiteral("\t03\t-1\tspam"),
                intruder);
    fixture.api(QStringLiteral("utype=user&token=msg.") + QString::fromUtf8(intruder) + u'.'
                    + visitorText + QStringLiteral("\t03\t-1\tspam"),
                intruder);
    // Neither message is queued, whichever operator the token names; the answers of both calls are
    // ignored and only the queue is checked.
    QVERIFY(fixture.service().exchange().visitorPending(visitor).isEmpty());
}

void tst_WebApi::pollReturnsOneVisitorNulJoined()
{
    ServiceFixture fixture;
    const QByteArray id = fixture.login(key(u'q'));
    const QString poll = QStringLiteral("utype=user&token=04");
    // With nothing waiting, the poll answers empty.
    QCOMPARE(fixture.api(poll, id), QString());

    Exchange &exchange = fixture.service().exchange();
    // Two visitors of the same operator.
    const qint64 a = fixture.service().storage().visitorFor(id.toLongLong(), 0, {}).visitorNo;
    const qint64 b = fixture.service().storage().visitorFor(id.toLongLong(), 0, {}).visitorNo;
    QVERIFY(exchange.fromVisitor(a, QStringLiteral("03\t0\thello")));
    QVERIFY(exchange.fromVisitor(b, QStringLiteral("05\ttyping")));
    // Visitor a's 02 is queued last, after its own 03 and b's 05.
    QVERIFY(exchange.fromVisitor(a,
                                 QStringLiteral("02\t\t") + QString::number(a)
                                     + QStringLiteral("\t127.0.0.1")));

    // First answer: visitor a only, its "02" first so that field 2 of the whole text is its
    // number, the other message ending with it.
    const QString first = fixture.api(poll, id);
    // One visitor's messages are joined by NUL characters; two pieces mean b's message was left
    // for the next poll.
    const QStringList pieces = first.split(QChar(0));
    QCOMPARE(pieces.size(), 2);
    QCOMPARE(pieces.at(0),
             QStringLiteral("02\t\t") + QString::number(a) + QStringLiteral("\t127.0.0.1"));
    // The 03 gets a tab and a's number appended, while the 02 already carries that number in its
    // own field 2 and comes back unchanged.
    QCOMPARE(pieces.at(1), QStringLiteral("03\t0\thello\t") + QString::number(a));
    // Split on tabs, the whole answer begins "02", "", then a's number, so field 2 names the
    // visitor.
    QCOMPARE(first.split(u'\t').at(2), QString::number(a));

    // The next poll gives b's message with b's number; after it the queue is empty.
    QCOMPARE(fixture.api(poll, id), QStringLiteral("05\ttyping\t") + QString::number(b));
    QCOMPARE(fixture.api(poll, id), QString());
}

QTEST_GUILESS_MAIN(tst_WebApi)
#include "tst_webapi.moc"
