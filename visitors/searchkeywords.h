#pragma once

#include <QList>
#include <QString>

class Visitors;

// Recognises the search engine of a visitor's referrer from "Plugins/search.xml" and takes
// the keyword out of it. The table is read once, at the first non-empty referrer; a missing
// or malformed file leaves it empty for the rest of the run.
class SearchKeywords final
{
public:
    SearchKeywords(Visitors &visitors, const QString &programFolder);

    // Sets SearchEngine and Keyword of the slot from its Referrer.
    void FindSearchKeyword(qint16 Index);

    // Puts the built-in table into a program folder that has none.
    static void installDefault(const QString &programFolder);

private:
    struct Engine
    {
        QString label;
        QString domain;
        QStringList prefixes;
    };

    void load();

    Visitors &m_visitors;
    QString m_path;
    bool m_loaded = false;
    QList<Engine> m_engines;
};
