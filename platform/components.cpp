/*
 * Reports a component as available exactly when its identifier appears, matched case-sensitively,
 * in a fixed list of five names.
 */
#include "platform/components.h"

#include <QStringList>

bool BuiltInComponents::isAvailable(const QString &identifier)
{
    static const QStringList builtIn = {
        QStringLiteral("MSWinsock.Winsock.1"),
        QStringLiteral("SysTrayCtl.cSysTray"),
        QStringLiteral("Codejock.SkinFramework.12.0.1"),
        QStringLiteral("MSComctlLib.TabStrip.2"),
        QStringLiteral("MSComDlg.CommonDialog.1"),
    };
    return builtIn.contains(identifier);
}
