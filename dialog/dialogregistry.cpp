/*
 * Keeps one frmDialog per key: open reuses or creates it, closing or destroying a dialog drops it
 * from the list, and the registry deletes whatever remains when it goes.
 */
#include "dialog/dialogregistry.h"

#include "dialog/frmdialog.h"
#include "dialog/windowfocus.h"

DialogRegistry::DialogRegistry(DialogHost &host, QObject *parent)
    : QObject(parent)
    , m_host(host)
{}

DialogRegistry::~DialogRegistry()
{
    // Dialogs refer to the host: none may outlive the registry.
    qDeleteAll(std::exchange(m_dialogs, {}));
}

frmDialog *DialogRegistry::find(const QString &Key) const
{
    for (frmDialog *dialog : m_dialogs) {
        if (dialog->Key() == Key)
            return dialog;
    }
    return nullptr;
}

frmDialog *DialogRegistry::open(const QString &Key, int Index, DialogOpening opening)
{
    if (frmDialog *open = find(Key)) {
        open->setWindowState(open->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        bringForward(*open, opening);
        return open;
    }
    auto *dialog = new frmDialog(m_host);
    // Key is set before SetClient, so find matches the dialog even when SetClient ignores an
    // out-of-range Index.
    dialog->session().Key = Key;
    m_dialogs.append(dialog);
    // Both closed and destroyed forget the dialog; removeOne on an absent pointer does nothing, so
    // it is harmless when both fire.
    const auto forget = [this, dialog] { m_dialogs.removeOne(dialog); };
    connect(dialog, &frmDialog::closed, this, forget);
    connect(dialog, &QObject::destroyed, this, forget);
    dialog->SetClient(Index);
    bringForward(*dialog, opening);
    return dialog;
}

void DialogRegistry::closeAll()
{
    // This iterates a copy because each close emits closed, which shrinks m_dialogs.
    const QList<frmDialog *> open = m_dialogs;
    for (frmDialog *dialog : open)
        dialog->close();
}
