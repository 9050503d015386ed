#pragma once

#include <QString>

class QObject;

// What the tool bar's actions, uploads and pickers need of one dialog window.
class ChatDialog
{
public:
    // "V" followed by the visitor number.
    virtual QString Key() const = 0;
    virtual void PrintChat(const QString &str, const QString &classname) = 0;
    virtual void AddNode(const QString &classname,
                         const QString &usr,
                         const QString &t,
                         const QString &co)
        = 0;
    // Appends text to the input box, puts the caret at its end and gives the box the focus.
    virtual void appendToInput(const QString &text) = 0;
    // Lives exactly as long as the dialog window: work started for the dialog is parented to
    // it, so it ends with the window.
    virtual QObject *lifetime() = 0;
    // The dialog's upload bar at percent (0 to 100); -1 hides it.
    virtual void showUploadProgress(int percent) = 0;

    // The visitor number: Key without its first character.
    QString visitorNo() const { return Key().mid(1); }

protected:
    ~ChatDialog() = default;
};
