/*
 * Shows a window and takes the focus only when the operator opened it or it is already active; a
 * quiet show hands activation back to the active window and alerts the task bar.
 */
#include "dialog/windowfocus.h"

#include <QApplication>
#include <QWidget>

void bringForward(QWidget &window, DialogOpening opening)
{
    QWidget *active = QApplication::activeWindow();
    const bool quiet = opening == DialogOpening::ByItself && active != &window;
    window.setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    window.show();
    if (!quiet) {
        window.raise();
        window.activateWindow();
        return;
    }
    if (active) {
        // Where showing activates anyway, the operator's window gets the keyboard back.
        active->raise();
        active->activateWindow();
    } else {
        window.raise();
    }
    QApplication::alert(&window);
}
