#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <functional>

// The operator's hand in tests of the real message boxes.
namespace MessageBoxHand {

// The visible message box with this title, if any.
inline QMessageBox *open(const QString &title)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<QMessageBox *>(window);
        if (box && box->isVisible() && box->windowTitle() == title)
            return box;
    }
    return nullptr;
}

// Event loops running on this thread. Seen from a timer of the test, 0 means the box opened
// without a loop of its own, so no handler is waiting below it.
inline int loopDepth()
{
    return QThread::currentThread()->loopLevel();
}

// The operator at the real box with this title: the first time it shows, the operator notes its
// text and the event loops under it and starts meanwhile (something that goes on under the
// box); then clicks button as soon as readyToAnswer holds (at once without it). It acts from a
// timer, so the click comes in whatever event loop runs.
class Operator final
{
public:
    Operator(const QString &title,
             QMessageBox::StandardButton button,
             std::function<void()> meanwhile = {},
             std::function<bool()> readyToAnswer = {})
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer,
                         &QTimer::timeout,
                         &m_timer,
                         [this, title, button, meanwhile, readyToAnswer] {
                             QMessageBox *box = open(title);
                             if (!box)
                                 return;
                             if (m_loopsUnderTheBox < 0) {
                                 m_loopsUnderTheBox = loopDepth();
                                 m_text = box->text();
                                 if (meanwhile)
                                     meanwhile();
                             }
                             if (readyToAnswer && !readyToAnswer())
                                 return;
                             m_timer.stop();
                             m_answered = true;
                             box->button(button)->click();
                         });
        m_timer.start();
    }
    Operator(const Operator &) = delete;
    Operator &operator=(const Operator &) = delete;

    bool answered() const { return m_answered; }
    // -1 until the box was seen.
    int loopsUnderTheBox() const { return m_loopsUnderTheBox; }
    const QString &text() const { return m_text; }

private:
    QTimer m_timer;
    int m_loopsUnderTheBox = -1;
    QString m_text;
    bool m_answered = false;
};

} // namespace MessageBoxHand
