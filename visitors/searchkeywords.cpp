/*
 * Fills a visitor slot's SearchEngine and Keyword from its Referrer, using a table of engines read
 * lazily from Plugins/search.xml. installDefault puts the built-in table in place when none
 * exists. The first non-empty referrer triggers load, which keeps each search element that has a
 * label, a domain and a keyname. FindSearchKeyword then tests the referrer's host against each
 * domain in file order.
 */
#include "visitors/searchkeywords.h"

#include "platform/xmlfile.h"
#include "visitors/urldecode.h"
#include "visitors/visitors.h"

#include <QDir>
#include <QFile>

namespace {
QString tablePath(const QString &programFolder)
{
    return programFolder + QStringLiteral("/Plugins/search.xml");
}
} // namespace

SearchKeywords::SearchKeywords(Visitors &visitors, const QString &programFolder)
    : m_visitors(visitors)
    , m_path(tablePath(programFolder))
{}

void SearchKeywords::installDefault(const QString &programFolder)
{
    const QString path = tablePath(programFolder);
    if (QFile::exists(path) || !QDir().mkpath(programFolder + QStringLiteral("/Plugins")))
        return;
    // A file copied out of the resources is read-only, so the owner is given write permission for
    // later edits.
    if (QFile::copy(QStringLiteral(":/plugins/search.xml"), path))
        QFile::setPermissions(path,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                  | QFile::ReadOther);
}

void SearchKeywords::load()
{
    // This is set before reading, so a missing or malformed file is not read again for every
    // referrer.
    m_loaded = true;
    const auto document = XmlFile::load(m_path);
    if (!document)
        return;
    const QDomElement root = document->documentElement();
    for (QDomElement entry = root.firstChildElement(QStringLiteral("search")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("search"))) {
        const QString label = QStringLiteral("label");
        const QString domain = QStringLiteral("domain");
        const QString keyname = QStringLiteral("keyname");
        // An entry that lacks an attribute cannot decide anything; the next one may.
        if (!entry.hasAttribute(label) || !entry.hasAttribute(domain)
            || !entry.hasAttribute(keyname))
            continue;
        m_engines.append(
            {entry.attribute(label), entry.attribute(domain), entry.attribute(keyname).split(u',')});
    }
}

void SearchKeywords::FindSearchKeyword(qint16 Index)
{
    if (!m_visitors.isSlot(Index))
        return;
    VisitorRecord &slot = m_visitors.edit(Index);
    const QString &referrer = slot.Referrer;
    if (!referrer.isEmpty()) {
        if (!m_loaded)
            load();
        const QStringList parts = referrer.split(u'/');
        // A referrer without a host part matches no engine.
        const QString host = parts.size() >= 3 ? parts.at(2) : QString();
        for (const Engine &engine : std::as_const(m_engines)) {
            if (host.isNull() || !host.endsWith(engine.domain))
                continue;
            slot.SearchEngine = engine.label;
            for (const QString &prefix : engine.prefixes) {
                // With prefix "q=" and referrer "...?q=foo&p=2", at points to the '?', rest is
                // "foo&p=2" and the keyword becomes "foo", URL-decoded; a later prefix that also
                // matches overwrites it.
                qsizetype at = referrer.indexOf(u'&' + prefix);
                if (at < 0)
                    at = referrer.indexOf(u'?' + prefix);
                if (at < 0)
                    continue;
                const QString rest = referrer.mid(at + 1 + prefix.size());
                slot.Keyword = UrlDecode(rest.section(u'&', 0, 0));
            }
            return;
        }
    }
    // Reached for an empty referrer, or when no engine's domain ends the host.
    slot.SearchEngine.clear();
    slot.Keyword.clear();
}
