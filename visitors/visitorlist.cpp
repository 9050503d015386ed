/*
 * Keeps the listed visitors by key and emits a signal only when an add or a removal really changes
 * the set.
 */
#include "visitors/visitorlist.h"

VisitorList::VisitorList(QObject *parent)
    : QObject(parent)
{}

void VisitorList::add(const QString &key, const QString &text)
{
    if (m_nodes.contains(key))
        return;
    m_nodes.insert(key, text);
    Q_EMIT nodeAdded(key, text);
}

void VisitorList::remove(const QString &key)
{
    if (m_nodes.remove(key))
        Q_EMIT nodeRemoved(key);
}
