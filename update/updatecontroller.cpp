/*
 * Drives the update window through one sequence. load sets the initial state, and Timer1 fires
 * once to request the version answer into version.txt. onVersionCompleted reads that answer as
 * blocks separated by blank lines: the latest version, the notes and the expected SHA-256 digest.
 * upgrade downloads the program into pendingFile while Timer2 refreshes the speed and time texts
 * each second. onProgramCompleted accepts the file only if its digest matches, then asks whether
 * to quit and hand over to the updater. Every state change emits changed for the window.
 */
#include "update/updatecontroller.h"

#include "platform/gbk.h"
#include "startup/programversion.h"
#include "update/updatehost.h"
#include "update/updatetext.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

namespace {

// Marks a field with no value. closing() relies on txt(0) being Unset to tell that no download is
// pending.
const QString Unset = QStringLiteral("---");

// The program and updater files carry the platform's executable suffix.
#ifdef Q_OS_WIN
const QString ExecutableSuffix = QStringLiteral(".exe");
#else
// Elsewhere the suffix is empty, so the updater is just "update".
const QString ExecutableSuffix;
#endif

} // namespace

UpdateController::UpdateController(const QString &programFolder,
                                   const QString &programName,
                                   const QString &webHost,
                                   UpdateMessages &messages,
                                   UpdateHost &host,
                                   QObject *parent)
    : QObject(parent)
    , m_folder(programFolder)
    , m_name(programName)
    , m_webHost(webHost)
    , m_messages(messages)
    , m_host(host)
    , DownLoad1(messages)
    , DownLoad2(messages)
{
    // Six texts, one for each field in the window.
    for (int i = 0; i < 6; ++i)
        m_txt << Unset;
    // onTimer1 stops Timer1 itself, so it fires once per load; Timer2 runs every second during the
    // program download.
    Timer1.setInterval(100);
    Timer2.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &UpdateController::onTimer1);
    connect(&Timer2, &QTimer::timeout, this, &UpdateController::onTimer2);
    connect(&DownLoad1, &DownLoad::Progress, this, &UpdateController::onVersionProgress);
    // The Completed code is dropped; only success decides what happens next.
    connect(&DownLoad1, &DownLoad::Completed, this, [this](bool success, qint16) {
        onVersionCompleted(success);
    });
    connect(&DownLoad2, &DownLoad::Progress, this, &UpdateController::onProgramProgress);
    connect(&DownLoad2, &DownLoad::Completed, this, [this](bool success, qint16) {
        onProgramCompleted(success);
    });
}

UpdateController::~UpdateController() = default;

QString UpdateController::pendingFile() const
{
    return QDir(m_folder).filePath(m_name + QStringLiteral(".newver"));
}

QString UpdateController::updaterFile() const
{
    return QDir(m_folder).filePath(QStringLiteral("update") + ExecutableSuffix);
}

void UpdateController::load()
{
    m_status = QStringLiteral("正在初始化...");
    for (QString &text : m_txt)
        text = Unset;
    m_progress1 = 0;
    m_progress2 = 0;
    m_upgradeVisible = false;
    m_detailsVisible = false;
    m_verInfoVisible = true;
    m_versionBarVisible = true;
    emit changed();
    Timer1.start();
}

void UpdateController::onTimer1()
{
    Timer1.stop();
    const QString versionFile = QDir(m_folder).filePath(QStringLiteral("version.txt"));
    QFile::remove(versionFile);
    m_status = QStringLiteral("正在读取新版本信息...");
    emit changed();
    DownLoad1.download(m_webHost + QStringLiteral("api/patch.php?ver=") + programVersion(),
                       versionFile);
}

void UpdateController::onVersionProgress(qint32 received, qint32 total)
{
    // A total of 0 is skipped, which avoids dividing by zero; 512 of 2048 bytes gives 25.
    if (total == 0)
        return;
    m_progress1 = int(qint64(received) * 100 / total);
    emit changed();
}

void UpdateController::onVersionCompleted(bool success)
{
    // The outcome is one line naming both versions; the request's bar has done its work.
    m_versionBarVisible = false;
    const QString installed = QStringLiteral("当前版本 ") + programVersion();
    if (success) {
        m_status = QStringLiteral("读取版本信息成功");
        m_progress1 = 100;
        QFile file(QDir(m_folder).filePath(QStringLiteral("version.txt")));
        const QString answer = file.open(QIODevice::ReadOnly) ? Gbk::decode(file.readAll())
                                                              : QString();
        // An answer "2.1\r\n\r\nnotes\r\n\r\n<digest>" gives blocks "2.1", "notes" and "<digest>".
        // Missing blocks come back empty from value().
        const QStringList blocks = answer.split(QStringLiteral("\r\n\r\n"));
        const QString latest = blocks.first().trimmed();
        // An empty or unchanged version falls through to the common ending below, with success
        // still true.
        if (!latest.isEmpty() && latest != programVersion()) {
            m_verInfo = blocks.value(1);
            m_verInfoVisible = true;
            // The third block names the digest the downloaded program file must have.
            m_expectedDigest = blocks.value(2).trimmed().toLower();
            m_status = installed + QStringLiteral("，最新版本 ") + latest
                       + QStringLiteral("，点击“升级”开始自动升级。");
            m_upgradeVisible = true;
            emit changed();
            return;
        }
    }
    // The window stays with its answer; a box saying the same over it would only repeat it.
    m_verInfoVisible = false;
    // The suffix is chosen by success alone, covering both the unchanged-version case and a failed
    // request.
    m_status = installed
               + (success ? QStringLiteral("，已是最新版本")
                          : QStringLiteral("，无法读取最新版本信息，请稍后再试"));
    emit changed();
}

void UpdateController::upgrade()
{
    QFile::remove(pendingFile());
    m_elapsed = 0;
    Timer2.start();
    m_status = QStringLiteral("开始下载文件");
    m_verInfoVisible = false;
    // A non-Unset txt(0) marks a started download, which closing() deletes unless handOver clears
    // it.
    m_txt[0] = m_name + ExecutableSuffix;
    m_detailsVisible = true;
    emit changed();
    DownLoad2.download(m_webHost + QStringLiteral("peloradata/patch/pelora.exe"), pendingFile());
}

void UpdateController::onProgramProgress(qint32 received, qint32 total)
{
    m_received = received;
    m_total = total;
    // The size text is set only on the first progress report.
    if (m_txt.at(1) == Unset)
        m_txt[1] = QString::number(total) + QLatin1Char('(') + SizeText(total) + QLatin1Char(')');
    if (total != 0) {
        // For example, 300000 of 1200000 bytes gives 25, shown as "25%".
        m_progress2 = int(qint64(received) * 100 / total);
        m_txt[2] = QString::number(m_progress2) + QLatin1Char('%');
    }
    emit changed();
}

void UpdateController::onTimer2()
{
    ++m_elapsed;
    // The average since upgrade started; m_elapsed is at least 1 here. 600000 bytes after 3 s
    // gives 200000 per second.
    const double speed = double(m_received) / m_elapsed;
    m_txt[3] = SizeText(speed) + QStringLiteral("/秒");
    // Skipped while nothing has arrived, since a speed of 0 would divide by zero. With 1200000
    // total bytes the example above leaves 3 s. The result is bounded to the qint32 range before
    // the cast.
    if (m_received > 0) {
        const double remaining = std::round((double(m_total) - m_received) / speed);
        m_txt[4] = TimeText(qint32(qBound<double>(std::numeric_limits<qint32>::min(),
                                                  remaining,
                                                  std::numeric_limits<qint32>::max())));
    }
    m_txt[5] = TimeText(m_elapsed);
    emit changed();
}

bool UpdateController::pendingFileMatches() const
{
    QFile file(pendingFile());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // An empty digest fails before the file is opened. The hex digest is lower-case, and the
    // expected one was lower-cased when read.
    return !m_expectedDigest.isEmpty() && file.open(QIODevice::ReadOnly) && hash.addData(&file)
           && QString::fromLatin1(hash.result().toHex()) == m_expectedDigest;
}

void UpdateController::onProgramCompleted(bool success)
{
    // Downloaded code is handed over only when it is the file the service announced.
    if (success && !pendingFileMatches()) {
        QFile::remove(pendingFile());
        success = false;
    }
    // On failure only a message is shown and the state stays as it was.
    if (!success) {
        m_messages.information(QStringLiteral("下载升级文件失败"), QStringLiteral("提示"), this, {});
        return;
    }
    m_progress2 = 100;
    m_status = QStringLiteral("下载完成");
    Timer2.stop();
    emit changed();
    // Whether or not the user confirms, closeRequested closes the window, which runs closing().
    m_messages.okCancel(QStringLiteral("下载完成，但需要重新启动才能生效，是否现在退出？"),
                        QStringLiteral("升级提示"),
                        this,
                        [this](bool ok) {
                            if (ok)
                                handOver();
                            emit closeRequested();
                        });
}

void UpdateController::handOver()
{
    // The updater is extracted only when no file of that name exists yet.
    if (!QFile::exists(updaterFile()))
        m_host.extractUpdater(updaterFile());
    // Resetting txt(0) keeps closing() from deleting the file the updater is about to use.
    m_txt[0] = Unset;
    emit changed();
    m_host.quitConsole();
    m_host.startUpdater(updaterFile());
}

void UpdateController::openFullPackage()
{
    m_host.openInExplorer(m_webHost + QStringLiteral("pelora.rar"));
}

void UpdateController::closing()
{
    Timer1.stop();
    Timer2.stop();
    // A transfer still running would write the file again after it is deleted.
    DownLoad1.cancel();
    DownLoad2.cancel();
    // Only a download that was started and not handed over is discarded.
    if (m_txt.at(0) != Unset)
        QFile::remove(pendingFile());
}
