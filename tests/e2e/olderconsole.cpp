// The console's own main (app/main.cpp) linked with this file: an older version of the
// console, with an operator's hand that accepts every question and starts the upgrade, so
// the self-update runs as a person would drive it. The hand tells what it did on stdout.
#include "startup/programversion.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

QString programVersion()
{
    return QStringLiteral("0.9.0");
}

namespace {

void tell(const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

class OperatorHand final : public QObject
{
public:
    explicit OperatorHand(QObject *parent)
        : QObject(parent)
    {
        connect(&m_tick, &QTimer::timeout, this, [this] {
            answerBoxes();
            clickUpgradeOnce();
        });
        m_tick.start(50);
    }

private:
    static void answerBoxes()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(window);
            if (!box || !box->isVisible())
                continue;
            tell(QStringLiteral("box\t") + box->windowTitle() + QLatin1Char('\t')
                 + box->text().simplified());
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            (ok ? ok : box->buttons().constFirst())->click();
        }
    }

    // "升级" once it shows; with PELORA_HAND_UPGRADE_GATE set, only once that file exists, so
    // the test can change what the service serves in between.
    void clickUpgradeOnce()
    {
        if (m_upgraded)
            return;
        const QString gate = qEnvironmentVariable("PELORA_HAND_UPGRADE_GATE");
        if (!gate.isEmpty() && !QFile::exists(gate))
            return;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || window->windowTitle() != QStringLiteral("软件升级"))
                continue;
            for (QPushButton *button : window->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("升级") && button->isVisible()) {
                    m_upgraded = true;
                    tell(QStringLiteral("upgrade"));
                    button->click();
                    return;
                }
            }
        }
    }

    QTimer m_tick;
    bool m_upgraded = false;
};

void startHand()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance())) // not for --version
        new OperatorHand(QCoreApplication::instance());
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startHand)
