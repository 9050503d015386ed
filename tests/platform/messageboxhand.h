#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QThread>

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

} // namespace MessageBoxHand
