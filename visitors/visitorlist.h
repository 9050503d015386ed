#pragma once

#include <QHash>
#include <QObject>
#include <QString>

// The visitors currently listed: one node per key ("V" and the visitor number) with its
// text. The tree widget UserList shows it.
class VisitorList final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(VisitorList)

public:
    explicit VisitorList(QObject *parent = nullptr);

    bool contains(const QString &key) const { return m_nodes.contains(key); }
    QString text(const QString &key) const { return m_nodes.value(key); }
    qsizetype count() const { return m_nodes.size(); }

    // Adds a node; a key that is already listed is left as it is.
    void add(const QString &key, const QString &text);
    // Removes the node; a key that is not listed is no error.
    void remove(const QString &key);

Q_SIGNALS:
    void nodeAdded(const QString &key, const QString &text);
    void nodeRemoved(const QString &key);

private:
    QHash<QString, QString> m_nodes;
};
