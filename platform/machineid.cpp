/*
 * Builds the two machine identity strings, a network adapter's hardware address and a file system
 * serial. Each is split into a part that reads the system (systemAdapters, volumeSerial) and a
 * pure formatting part (adapterAddress, formatVolumeSerial). GetAdapterAddress and GetVolumeSerial
 * join the two parts.
 */
#include "platform/machineid.h"

#include <QFile>
#include <QNetworkInterface>

#include <sys/statvfs.h>

QString MachineId::adapterAddress(const QList<Adapter> &adapters, int adapter)
{
    int index = 0;
    for (const Adapter &candidate : adapters) {
        const QString address = candidate.hardwareAddress;
        // Only 17-character addresses count, the six-byte "aa:bb:cc:dd:ee:ff" form. Loopback
        // interfaces and addresses of other lengths are skipped and use up no index.
        if (candidate.loopback || address.size() != 17)
            continue;
        // adapter counts qualifying interfaces from zero: with adapter 1 the second one is
        // returned. A negative or too large adapter falls through to the zero address.
        if (index++ == adapter)
            return address.toUpper().replace(QLatin1Char(':'), QLatin1Char('-'));
    }
    return QStringLiteral("00-00-00-00-00-00");
}

QList<MachineId::Adapter> MachineId::systemAdapters()
{
    QList<Adapter> adapters;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        adapters.append({interface.flags().testFlag(QNetworkInterface::IsLoopBack),
                         interface.hardwareAddress()});
    }
    return adapters;
}

QString MachineId::formatVolumeSerial(quint32 serial)
{
    if (serial == 0)
        return {};
    // For example, 0x1A2B3C pads to "001A2B3C" and becomes "001A-2B3C".
    const QString hex = QStringLiteral("%1").arg(serial, 8, 16, QLatin1Char('0')).toUpper();
    return hex.left(4) + QLatin1Char('-') + hex.mid(4);
}

quint32 MachineId::volumeSerial(const QString &path)
{
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    const quint64 fsid = info.f_fsid;
    // Folds the file system id into 32 bits by XOR of its high and low halves.
    return static_cast<quint32>(fsid ^ (fsid >> 32));
}

QString GetAdapterAddress(int adapter)
{
    return MachineId::adapterAddress(MachineId::systemAdapters(), adapter);
}

QString GetVolumeSerial(const QString &rootPath)
{
    return MachineId::formatVolumeSerial(MachineId::volumeSerial(rootPath));
}
