/*
 * Declares the update window. Its widgets are public, and the controller, held by value, can be
 * reached through controller(), so code outside the window can inspect its state and drive it.
 */
#pragma once

#include "update/updatecontroller.h"
#include "update/updatehost.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

/// The update window "软件升级": a view of UpdateController. Discarded when closed.
class frmUpdate final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(frmUpdate)

public:
    frmUpdate(const QString &programFolder,
              const QString &programName,
              const QString &webHost,
              UpdateMessages &messages,
              UpdateHost &host,
              QWidget *parent = nullptr);
    ~frmUpdate() override;

    UpdateController &controller() { return m_controller; }

    // Seven labels: the status line plus six captions for the six fields.
    std::array<QLabel *, 7> La{};
    std::array<QLineEdit *, 6> Txt{};
    QPlainTextEdit *VerInfo = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QProgressBar *ProgressBar2 = nullptr;
    QPushButton *Command1 = nullptr;
    QPushButton *Command2 = nullptr;
    QLabel *myDown = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();

    UpdateController m_controller;
};
