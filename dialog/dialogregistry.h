#pragma once

#include "dialog/dialoghost.h"
#include "visitors/visitorui.h"

#include <QList>
#include <QObject>

class frmDialog;

// The open dialog windows, at most one per visitor key ("V" and the visitor number).
class DialogRegistry final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogRegistry)

public:
    explicit DialogRegistry(DialogHost &host, QObject *parent = nullptr);
    ~DialogRegistry() override;

    // The open dialog whose Key is exactly Key, or null.
    frmDialog *find(const QString &Key) const;
    // Brings the visitor's open dialog forward, restored to its normal state, or creates one
    // bound to slot Index and shows it; a dialog opening by itself leaves the keyboard focus
    // where it is.
    frmDialog *open(const QString &Key,
                    int Index,
                    DialogOpening opening = DialogOpening::ByOperator);
    QList<frmDialog *> dialogs() const { return m_dialogs; }
    // Closes every dialog; each writes its history file.
    void closeAll();

private:
    DialogHost &m_host;
    QList<frmDialog *> m_dialogs;
};
