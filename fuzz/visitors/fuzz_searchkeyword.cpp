// FindSearchKeyword with any search table and any referrer. Input: the table's bytes, a NUL,
// the referrer.

#include "platform/gbk.h"
#include "visitors/searchkeywords.h"
#include "visitors/visitors.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>

namespace {
// Created once at start-up; each input rewrites Plugins/search.xml inside it.
QTemporaryDir *home = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    home = new QTemporaryDir;
    QDir(home->path()).mkpath(QStringLiteral("Plugins"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = input.indexOf('\0');
    // Truncate drops the previous input's table, so a shorter table leaves no old bytes behind.
    QFile table(home->path() + QStringLiteral("/Plugins/search.xml"));
    if (!table.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    // Without a NUL the whole input is the table and the referrer is left empty.
    table.write(cut < 0 ? input : input.left(cut));
    table.close();

    Visitors visitors;
    SearchKeywords keywords(visitors, home->path());
    const qint16 index = *visitors.append(QStringLiteral("1"));
    visitors.edit(index).Referrer = cut < 0 ? QString() : Gbk::decode(input.mid(cut + 1));
    // The first search reads the table freshly written for this input.
    keywords.FindSearchKeyword(index);
    // A second visitor uses the table already loaded.
    visitors.edit(index).Referrer += QStringLiteral("&q=%D6%D0");
    // The appended text is a percent-escaped query pair, so the second search also runs the
    // decoding path on the same referrer.
    keywords.FindSearchKeyword(index);
    return 0;
}
