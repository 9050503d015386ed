#pragma once

#include <QList>
#include <QString>

// The machine identity the service recognises a console by.
namespace MachineId {
struct Adapter
{
    bool loopback = false;
    QString hardwareAddress; // as the system gives it, "aa:bb:cc:dd:ee:ff"
};

// The adapter-th non-loopback interface with a six-byte hardware address, as
// "00-1A-2B-3C-4D-5E"; six zero bytes when there is none.
QString adapterAddress(const QList<Adapter> &adapters, int adapter);
// The interfaces of this machine, in the system's order.
QList<Adapter> systemAdapters();

// Eight upper-case hexadecimal digits split by "-" after the fourth; "" for 0.
QString formatVolumeSerial(quint32 serial);
// A stable 32-bit identifier of the file system holding path; 0 when it cannot be read.
quint32 volumeSerial(const QString &path);
} // namespace MachineId

QString GetAdapterAddress(int adapter);
// The serial of the file system that holds rootPath ("/" stands for drive C).
QString GetVolumeSerial(const QString &rootPath);
