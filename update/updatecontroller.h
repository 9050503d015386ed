#pragma once

#include "update/download.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class UpdateHost;
class UpdateMessages;

/// The logic of the update window `frmUpdate`: the version check, the program download with
/// its progress texts, the digest check and the hand-off to the updater. The window shows the
/// state kept here and calls the operations; `changed` tells it to refresh.
class UpdateController final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UpdateController)

public:
    /// `programName` is the program file's name without extension ("pelora").
    UpdateController(const QString &programFolder,
                     const QString &programName,
                     const QString &webHost,
                     UpdateMessages &messages,
                     UpdateHost &host,
                     QObject *parent = nullptr);
    ~UpdateController() override;

    /// The downloaded new program file: the program folder's name + ".newver".
    QString pendingFile() const;
    /// The updater program in the program folder.
    QString updaterFile() const;

    // What the window shows.
    QString status() const { return m_status; } // La(0)
    QString verInfo() const { return m_verInfo; }
    bool verInfoVisible() const { return m_verInfoVisible; }
    bool detailsVisible() const { return m_detailsVisible; } // La(1..6), Txt(0..5)
    QString txt(int index) const { return m_txt.value(index); }
    bool upgradeVisible() const { return m_upgradeVisible; } // Command1
    // ProgressBar1 while the version is asked for; ProgressBar2 goes with the details.
    bool versionBarVisible() const { return m_versionBarVisible; }
    int progress1() const { return m_progress1; }
    int progress2() const { return m_progress2; }

    /// Loading the window: initial texts, then the version check 100 ms later.
    void load();
    /// Timer1 (once): start the version request.
    void onTimer1();
    /// Command1 "升级": start the program download.
    void upgrade();
    /// Timer2, every second while the program downloads: speed and times.
    void onTimer2();
    /// myDown: the full package in the browser.
    void openFullPackage();
    /// The window closes: stop the transfers; discard the download unless it is handed over.
    void closing();

    QTimer Timer1;
    QTimer Timer2;

signals:
    void changed();
    void closeRequested();

private:
    void onVersionProgress(qint32 received, qint32 total);
    void onVersionCompleted(bool success);
    void onProgramProgress(qint32 received, qint32 total);
    void onProgramCompleted(bool success);
    bool pendingFileMatches() const;
    void handOver();

    QString m_folder;
    QString m_name;
    QString m_webHost;
    UpdateMessages &m_messages;
    UpdateHost &m_host;
    DownLoad DownLoad1;
    DownLoad DownLoad2;

    QString m_status;
    QString m_verInfo;
    bool m_verInfoVisible = true;
    bool m_detailsVisible = false;
    QStringList m_txt;
    bool m_upgradeVisible = false;
    bool m_versionBarVisible = true;
    int m_progress1 = 0;
    int m_progress2 = 0;

    QString m_expectedDigest;
    qint32 m_elapsed = 0;
    qint32 m_received = 0;
    qint32 m_total = 0;
};
