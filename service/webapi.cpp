/*
 * Answers the web API's TAB-separated requests. answer() splits the body into a token and fields
 * and hands "01" to login(). For every other token it first resolves the session headers to an
 * operator and records what the console confirmed through the delivery header. It then polls,
 * stores profile data and pictures under the data folder, closes the session or passes a visitor
 * message on. Exchange and its storage hold the sessions, accounts, consoles and queued messages,
 * and our own texts go through field() so they cannot split the answer.
 */
#include "service/webapi.h"

#include "service/config.h"
#include "service/exchange.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QVersionNumber>

namespace {
// Every request body must start with these 17 characters, followed directly by the token.
const QString bodyPrefix = QStringLiteral("utype=user&token=");

// Texts of ours that go into TAB-separated answers.
QString field(const QString &text)
{
    QString result = text;
    // TAB and NUL become spaces so that one value stays one field: "a\tb" goes out as "a b".
    return result.replace(u'\t', u' ').replace(QChar(0), u' ');
}

bool looksLikePicture(const QByteArray &bytes)
{
    // Only the leading bytes are tested, against the two GIF headers and two other fixed
    // signatures; the rest of the data is not examined.
    return bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a")
           || bytes.startsWith("\x89PNG\r\n\x1a\n") || bytes.startsWith("\xff\xd8\xff");
}
} // namespace

// m_accountCreation is built from config.accountsPerHour and 3600, and login() consults it only
// before creating a new account.
WebApi::WebApi(Exchange &exchange, const ServiceConfig &config)
    : m_exchange(exchange)
    , m_config(config)
    , m_accountCreation(config.accountsPerHour, 3600)
{}

QString WebApi::userFolder(const QString &dataDir, qint64 operatorId)
{
    // Example: dataDir "/srv/data" and operator 7 give "/srv/data/userdata/7".
    return QDir(dataDir).filePath(QStringLiteral("userdata/") + QString::number(operatorId));
}

bool WebApi::isNewer(const QString &a, const QString &b)
{
    const QVersionNumber left = QVersionNumber::fromString(a);
    // Versions compare segment by segment, so "2.1.0" against "2.0.9" gives true; an a with no
    // leading number parses as a null version and is never newer.
    return !left.isNull() && QVersionNumber::compare(left, QVersionNumber::fromString(b)) > 0;
}

WebApi::Delivery WebApi::delivery(const QByteArray &header)
{
    // An absent header leaves present false, which makes poll() hand batches out at once.
    if (header.isEmpty())
        return {};
    // simplified() folds runs of whitespace, so "abc   17" gives console "abc" and upTo 17; a
    // missing or non-numeric second part gives 0.
    const QStringList parts = QString::fromUtf8(header).simplified().split(u' ');
    return {true, parts.value(0), parts.value(1).toLongLong()};
}

std::optional<qint64> WebApi::sessionOperator(const QByteArray &userIdHeader,
                                              const QByteArray &sessionHeader)
{
    // The secret is looked up as sent, after trimming; an unknown secret gives nothing.
    const std::optional<qint64> operatorId = m_exchange.storage().sessionOperator(
        QString::fromLatin1(sessionHeader.trimmed()));
    if (!operatorId)
        return std::nullopt;
    const QByteArray named = userIdHeader.trimmed();
    // The user id header is optional but must match when sent; a header that is not a number reads
    // as 0 and so matches no operator other than 0.
    if (!named.isEmpty() && named.toLongLong() != *operatorId)
        return std::nullopt;
    return operatorId;
}

QString WebApi::answer(const QByteArray &body,
                       const QByteArray &userIdHeader,
                       const QByteArray &sessionHeader,
                       const QByteArray &deliveryHeader,
                       const QHostAddress &peer,
                       const QDateTime &now)
{
    const Delivery delivered = delivery(deliveryHeader);
    const QString text = QString::fromUtf8(body);
    // A body without the prefix gets an empty answer, as do unknown tokens and the failed checks
    // below.
    if (!text.startsWith(bodyPrefix))
        return {};
    const qsizetype firstTab = text.indexOf(u'\t');
    // Example: "utype=user&token=04\tx" has its first TAB at 19, so the token is mid(17, 2) =
    // "04"; with no TAB the rest of the body is the token.
    const QString token = text.mid(bodyPrefix.size(),
                                   firstTab < 0 ? -1 : firstTab - bodyPrefix.size());
    // fields[0] holds the prefix with the token, so parameters start at index 1.
    const QStringList fields = text.split(u'\t');

    // Login is the only token that needs no session; the session headers are not looked at for it.
    if (token == QStringLiteral("01"))
        return login(fields, delivered, peer, now);

    const std::optional<qint64> session = sessionOperator(userIdHeader, sessionHeader);
    if (!session)
        return {};
    const qint64 operatorId = *session;
    // The confirmation is passed on before the replacement check, so even a console about to get
    // "88" has what it confirmed recorded.
    if (delivered.upTo > 0)
        m_exchange.consoleConfirmed(operatorId, delivered.consoleId, delivered.upTo);
    // A newer console of the account logged in: this one ends, and what it has not
    // confirmed waits for the newer one.
    if (m_exchange.isReplaced(operatorId, delivered.consoleId))
        return QStringLiteral("88");
    // Only requests that pass the replacement check mark the operator as seen.
    m_exchange.markSeen(operatorId, now);

    if (token == QStringLiteral("04"))
        return poll(operatorId, delivered);

    if (token == QStringLiteral("20")) {
        // A TAB inside the signature arrives as extra fields: they belong to the signature.
        QStringList profile = fields.mid(2, 5);
        // Example: fields 7 "a" and 8 "b" make the sixth text "a b"; a shorter request gives a
        // shorter list with an empty last text.
        profile.append(fields.mid(7).join(u' '));
        m_exchange.storage().updateProfile(operatorId, field(fields.value(1)), profile);
        return {};
    }
    if (token == QStringLiteral("21")) {
        // Only these two exact spellings pass; the lower-cased state names the file,
        // icon/online.gif or icon/offline.gif.
        const QString state = fields.value(1);
        if (state != QStringLiteral("Online") && state != QStringLiteral("Offline"))
            return {};
        // The answer repeats the token on success and is empty when storePicture refused the data
        // or failed to write it.
        return storePicture(operatorId,
                            QStringLiteral("icon/") + state.toLower() + QStringLiteral(".gif"),
                            fields.value(2))
                       .isEmpty()
                   ? QString()
                   : QStringLiteral("21");
    }
    if (token == QStringLiteral("22")) {
        return storePicture(operatorId, QStringLiteral("face.gif"), fields.value(1)).isEmpty()
                   ? QString()
                   : QStringLiteral("22");
    }
    if (token == QStringLiteral("23")) {
        // Both custom icons of the operator are removed; a missing file is no error, and the
        // answer is "21" either way.
        const QDir icons(userFolder(m_config.dataDir, operatorId) + QStringLiteral("/icon"));
        QFile::remove(icons.filePath(QStringLiteral("online.gif")));
        QFile::remove(icons.filePath(QStringLiteral("offline.gif")));
        return QStringLiteral("21");
    }
    if (token == QStringLiteral("88")) {
        // Closes the very session that authorised this request, so later requests with its secret
        // get nothing.
        m_exchange.storage().closeSession(QString::fromLatin1(sessionHeader.trimmed()));
        m_exchange.markGone(operatorId);
        return QStringLiteral("88");
    }
    // firstTab > 0 demands a message text after a token of the form msg.<operator>.<visitor>.
    if (token.startsWith(QStringLiteral("msg.")) && firstTab > 0) {
        const QStringList parts = token.split(u'.');
        bool visitorOk = false;
        const qint64 visitorNo = parts.value(2).toLongLong(&visitorOk);
        // The operator in the token must be the session's own and the visitor number must parse,
        // else the message is dropped; everything after the first TAB, further TABs included, is
        // the message.
        if (parts.size() == 3 && parts.at(1).toLongLong() == operatorId && visitorOk)
            m_exchange.fromConsole(visitorNo, text.mid(firstTab + 1), operatorId);
        return {};
    }
    return {};
}

QString WebApi::poll(qint64 operatorId, const Delivery &delivery)
{
    // A console that sent the delivery header gets a numbered answer from consoleAnswer, whose
    // messages per the header comment wait until it confirms them.
    if (delivery.present)
        return Exchange::numbered(m_exchange.consoleAnswer(operatorId, delivery.consoleId));
    // A console that confirms nothing has the answer once it is written.
    const Exchange::Batch batch = m_exchange.consoleBatch(operatorId);
    m_exchange.delivered(batch.ids);
    return batch.text;
}

QString WebApi::login(const QStringList &fields,
                      const Delivery &delivery,
                      const QHostAddress &peer,
                      const QDateTime &now)
{
    // port, adapter, volume, key, version [, relay domain, relay port]
    if (fields.size() < 6)
        return {};
    // The adapter address and the volume serial tell machines apart only when there is an
    // adapter; "00-00-00-00-00-00" is what every machine without one sends.
    const QString adapter = fields.at(2).trimmed();
    // Example: adapter A and volume V give the key "A\tV"; an empty or all-zero adapter gives an
    // empty key, so the machine plays no part.
    const QString machine = adapter.isEmpty() || adapter == QStringLiteral("00-00-00-00-00-00")
                                ? QString()
                                : adapter + u'\t' + fields.at(3).trimmed();
    Storage &storage = m_exchange.storage();
    // fields[4] is the key; an unknown login creates an account only while the peer's address is
    // within the creation limit.
    std::optional<Storage::Login> known = storage.knownLogin(fields.at(4), machine);
    if (!known) {
        if (!m_accountCreation.allow(peer, now))
            return {};
        const std::optional<Account> created = storage.createAccount(fields.at(4),
                                                                     m_config.p2pDefault);
        if (!created)
            return {};
        // A new account hands out no key, so field 6 of the answer stays empty.
        known = Storage::Login{*created, {}};
    }
    // Called for known and new logins alike, with the machine key possibly empty.
    storage.rememberMachine(machine, known->account.id);
    const Account *account = &known->account;
    // Registers this console as the account's current one, which per the header comment makes
    // older consoles get "88".
    m_exchange.setCurrentConsole(account->id, delivery.consoleId);
    m_exchange.markSeen(account->id, now);

    bool portOk = false;
    const int port = fields.at(1).toInt(&portOk);
    // Only 1 to 65535 is stored; otherwise the console port is left as it was and the answer
    // reports 2817.
    if (portOk && port > 0 && port < 65536)
        m_exchange.setConsolePort(account->id, quint16(port));
    QStringList answer = {QStringLiteral("01"),
                          QString::number(account->id),
                          field(account->name),
                          QHostAddress(peer.toIPv4Address()).toString(),
                          QString::number(portOk && port > 0 && port < 65536 ? port : 2817),
                          account->p2pAllowed ? QStringLiteral("01") : QStringLiteral("00"),
                          known->keyToHand}; // empty: the console's key is the account's
    for (const QString &value : account->profile)
        answer.append(field(value));
    // Field 13, the upgrade note, may be empty; field 14 is the session secret and field 15 the
    // upload limit in bytes, which a console that knows nothing of them never reads.
    answer.append(isNewer(m_config.latestVersion, fields.at(5).trimmed())
                      ? QStringLiteral("发现新版本 ") + field(m_config.latestVersion)
                            + QStringLiteral("，可以在“检查最新版本”中下载。")
                      : QString());
    // The session opens only once the answer is built; without a secret the whole answer is empty.
    const QString secret = m_exchange.storage().openSession(account->id);
    if (secret.isEmpty())
        return {};
    answer.append(secret);
    answer.append(QString::number(m_config.maxUploadBytes));
    return answer.join(u'\t');
}

QString WebApi::storePicture(qint64 operatorId, const QString &name, const QString &base64)
{
    // fromBase64 skips characters outside the Base64 alphabet, so text that is not Base64 mostly
    // ends as few or no bytes and is then refused.
    const QByteArray bytes = QByteArray::fromBase64(base64.toLatin1());
    // The limit applies to the decoded bytes and is the same maxUploadBytes that login() hands to
    // the console.
    if (bytes.isEmpty() || bytes.size() > m_config.maxUploadBytes || !looksLikePicture(bytes))
        return {};
    const QString path = QDir(userFolder(m_config.dataDir, operatorId)).filePath(name);
    // Creates the user folder and any subfolder named in name, such as icon/.
    if (!QDir().mkpath(QFileInfo(path).path()))
        return {};
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write keeps the earlier picture.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        return {};
    // Callers only test the result for emptiness.
    return path;
}
