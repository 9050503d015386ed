/*
 * Returns the version fixed at build time by PELORA_VERSION.
 */
#include "startup/programversion.h"

QString programVersion()
{
    return QStringLiteral(PELORA_VERSION);
}
