#pragma once

#include <QLockFile>
#include <QString>

// One running copy per program folder. The lock lives outside the program folder so that a
// read-only folder is still guarded; a lock left by a copy that died is taken over.
class InstanceLock final
{
public:
    explicit InstanceLock(const QString &programFolder);
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // False when another running copy of the program holds the folder. When the lock cannot
    // be made at all (no writable /tmp) nothing can be told, and it answers true.
    bool tryAcquire();

    static QString lockPathFor(const QString &programFolder);

private:
    QLockFile m_lock;
};
