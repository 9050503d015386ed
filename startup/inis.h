#pragma once

#include <QString>

// All access to the INI files goes through these two.
QString ReadIniValue(const QString &section, const QString &key, const QString &file);
int WriteIniValue(const QString &section,
                  const QString &key,
                  const QString &value,
                  const QString &file);
