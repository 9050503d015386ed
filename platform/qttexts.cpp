#include "platform/qttexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installChineseQtTexts(QTranslator &translator)
{
    // "qt" gathers the catalogues of every Qt module for the language.
    return translator.load(QLocale(QLocale::Chinese, QLocale::China),
                           QStringLiteral("qt"),
                           QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath))
           && QCoreApplication::installTranslator(&translator);
}
