/*
 * Tests how MachineId formats a list of network adapters as a dash-separated, upper-case six-byte
 * address and a 32-bit volume serial as two groups of four hex digits. Table-driven rows cover the
 * pure formatting functions. Live checks on this machine cover GetAdapterAddress and
 * GetVolumeSerial, checking only the shape of the result and that two calls agree, since real
 * values differ per machine.
 */
#include "platform/machineid.h"

#include <QRegularExpression>
#include <QTest>

using MachineId::Adapter;

class TestMachineId final : public QObject
{
    Q_OBJECT

private slots:
    void adapterAddress_data()
    {
        QTest::addColumn<QList<Adapter>>("adapters");
        QTest::addColumn<int>("adapter");
        QTest::addColumn<QString>("expected");

        // The loopback entry is the only one built with its first field true. The tunnel has no
        // address, and the InfiniBand address has ten bytes, so all three are expected to be
        // passed over.
        const Adapter loopback{true, QStringLiteral("00:00:00:00:00:00")};
        const Adapter tunnel{false, QString()};
        const Adapter eth0{false, QStringLiteral("00:1a:2b:3c:4d:5e")};
        const Adapter eth1{false, QStringLiteral("AA:BB:CC:DD:EE:FF")};
        const Adapter infiniband{false, QStringLiteral("80:00:00:48:fe:80:00:00:00:00")};
        // The all-zero address in dash form is the result whenever no adapter qualifies for the
        // requested index.
        const QString none = QStringLiteral("00-00-00-00-00-00");

        // The index counts only qualifying adapters: loopback and tunnel are skipped, so index 0
        // lands on eth0, whose lower-case hex comes back upper-case with dashes.
        QTest::newRow("first real adapter, upper case")
            << QList{loopback, tunnel, eth0, eth1} << 0 << QStringLiteral("00-1A-2B-3C-4D-5E");
        QTest::newRow("second adapter")
            << QList{eth0, eth1} << 1 << QStringLiteral("AA-BB-CC-DD-EE-FF");
        // The ten-byte address is not counted, so index 0 reaches eth1.
        QTest::newRow("not six bytes skipped")
            << QList{infiniband, eth1} << 0 << QStringLiteral("AA-BB-CC-DD-EE-FF");
        QTest::newRow("only loopback") << QList{loopback} << 0 << none;
        QTest::newRow("no adapters") << QList<Adapter>{} << 0 << none;
        // With one qualifying adapter, index 1 is past the end and falls back to the all-zero form
        // rather than failing.
        QTest::newRow("adapter number past the end") << QList{eth0} << 1 << none;
    }

    void adapterAddress()
    {
        QFETCH(QList<Adapter>, adapters);
        QFETCH(int, adapter);
        QFETCH(QString, expected);
        QCOMPARE(MachineId::adapterAddress(adapters, adapter), expected);
    }

    void thisMachineAddressIsWellFormedAndStable()
    {
        const QString address = GetAdapterAddress(0);
        // Five pairs of upper-case hex digits each followed by a dash, then a final pair; the
        // address is printed if it does not match.
        QVERIFY2(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$"))
                     .match(address)
                     .hasMatch(),
                 qPrintable(address));
        QCOMPARE(GetAdapterAddress(0), address);
    }

    void volumeSerialFormat_data()
    {
        QTest::addColumn<quint32>("serial");
        QTest::addColumn<QString>("expected");
        // 0xAB12CD has six hex digits, so it is zero-padded to eight and split after the fourth,
        // giving 00AB-12CD.
        QTest::newRow("fewer than eight digits") << 0xAB12CDu << QStringLiteral("00AB-12CD");
        QTest::newRow("all digits, upper case") << 0x1a2b3c4du << QStringLiteral("1A2B-3C4D");
        QTest::newRow("highest") << 0xFFFFFFFFu << QStringLiteral("FFFF-FFFF");
        QTest::newRow("one") << 1u << QStringLiteral("0000-0001");
        // Zero counts as no serial and yields an empty string, not 0000-0000.
        QTest::newRow("zero is no serial") << 0u << QString();
    }

    void volumeSerialFormat()
    {
        QFETCH(quint32, serial);
        QFETCH(QString, expected);
        QCOMPARE(MachineId::formatVolumeSerial(serial), expected);
    }

    void rootVolumeSerialIsStable()
    {
        const QString serial = GetVolumeSerial(QStringLiteral("/"));
        // An empty result is accepted because the root volume may report no serial on this system.
        QVERIFY2(serial.isEmpty()
                     || QRegularExpression(QStringLiteral("^[0-9A-F]{4}-[0-9A-F]{4}$"))
                            .match(serial)
                            .hasMatch(),
                 qPrintable(serial));
        QCOMPARE(GetVolumeSerial(QStringLiteral("/")), serial);
    }

    void unreadableVolumeHasNoSerial()
    {
        // A path that names no volume gives the same empty result as a zero serial.
        QCOMPARE(GetVolumeSerial(QStringLiteral("/no/such/volume")), QString());
    }
};

QTEST_GUILESS_MAIN(TestMachineId)
#include "tst_machineid.moc"
