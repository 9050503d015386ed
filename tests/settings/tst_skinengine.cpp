#include "platform/skinengine.h"
#include "platform/testfiles.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {
const QByteArray RedSkin = "QWidget { background-color: #cc0000; }\n/* @metrics */\n"
                           "QPushButton { min-height: 41px; }\n";
const QByteArray BlueSkin = "QWidget { background-color: #0000cc; }\n";

// The colour in the middle of the widget as it paints itself.
QColor painted(QWidget &widget)
{
    const QImage image = widget.grab().toImage();
    return image.pixelColor(image.width() / 2, image.height() / 2);
}
} // namespace

class TestSkinEngine final : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

    QString skin(const QString &name, const QByteArray &sheet)
    {
        const QString path = m_dir.filePath(name + u".skn"_s);
        TestFiles::put(path, sheet);
        return path;
    }

private slots:
    // Metric rules come after the marker and apply only with xtpSkinApplyMetrics.
    void metricsOnlyWithTheOption()
    {
        SkinEngine engine;
        QVERIFY(engine.LoadSkin(skin(u"Red"_s, RedSkin), QString()));
        QVERIFY(engine.styleSheet().contains(u"#cc0000"_s));
        QVERIFY(!engine.styleSheet().contains(u"min-height"_s));
        engine.setApplyOptions(engine.ApplyOptions() | SkinEngine::xtpSkinApplyMetrics);
        QVERIFY(engine.styleSheet().contains(u"min-height: 41px"_s));

        QWidget window;
        auto *button = new QPushButton(u"更换"_s, &window);
        engine.ApplyWindow(&window);
        button->ensurePolished();
        QCOMPARE(button->sizeHint().height() >= 41, true);
    }

    // A skin that cannot be read leaves the loaded one in place, so the windows stay as they were.
    void unreadableSkinKeepsTheOldOne()
    {
        SkinEngine engine;
        QVERIFY(engine.LoadSkin(skin(u"Blue"_s, BlueSkin), QString()));
        QVERIFY(!engine.LoadSkin(m_dir.filePath(u"missing.skn"_s), QString()));
        QCOMPARE(engine.skinPath(), m_dir.filePath(u"Blue.skn"_s));
        QWidget window;
        window.resize(40, 40);
        engine.ApplyWindow(&window);
        QCOMPARE(painted(window), QColor(0, 0, 0xcc));
        engine.ApplyWindow(nullptr);
    }

    void applyWindowPaintsTheWindow()
    {
        SkinEngine engine;
        QWidget window;
        window.resize(40, 40);
        QVERIFY(engine.LoadSkin(skin(u"Red"_s, RedSkin), QString()));
        engine.ApplyWindow(&window);
        QCOMPARE(painted(window), QColor(0xcc, 0, 0));
        QVERIFY(engine.LoadSkin(skin(u"Blue"_s, BlueSkin), QString()));
        QCOMPARE(painted(window), QColor(0xcc, 0, 0));
        engine.ApplyWindow(&window);
        QCOMPARE(painted(window), QColor(0, 0, 0xcc));
    }

    // Only windows shown while AutoApplyNewWindows is true are skinned on their own; a window
    // skinned once keeps what ApplyWindow gave it when it is shown again.
    void autoApplyNewWindows()
    {
        SkinEngine engine;
        QVERIFY(engine.LoadSkin(skin(u"Red"_s, RedSkin), QString()));

        QWidget before;
        before.show();
        QCOMPARE(before.styleSheet(), QString());

        engine.setAutoApplyNewWindows(true);
        QWidget after;
        auto *child = new QPushButton(&after);
        after.show();
        QCOMPARE(after.styleSheet(), engine.styleSheet());
        QCOMPARE(child->styleSheet(), QString());

        engine.setAutoApplyNewWindows(false);
        QVERIFY(engine.LoadSkin(skin(u"Blue"_s, BlueSkin), QString()));
        QWidget meanwhile;
        meanwhile.show();
        QCOMPARE(meanwhile.styleSheet(), QString());
        engine.ApplyWindow(&after);
        after.hide();
        engine.setAutoApplyNewWindows(true);
        QVERIFY(engine.LoadSkin(skin(u"Red"_s, RedSkin), QString()));
        after.show();
        QVERIFY(after.styleSheet().contains(u"#0000cc"_s));
    }

    // A fresh program folder gets the skins that come with the program; an existing folder
    // is left as the operator made it.
    void builtInSkins()
    {
        QTemporaryDir home;
        const QString themes = home.filePath(u"themes"_s);
        QVERIFY(SkinEngine::installBuiltInSkins(themes));
        const QStringList skins = QDir(themes).entryList({u"*.skn"_s}, QDir::Files, QDir::Name);
        QCOMPARE(skins, (QStringList{u"Obsidian.skn"_s, u"Office2007.skn"_s}));
        QVERIFY(QFileInfo(themes + u"/Office2007.skn"_s).isWritable());

        // Both are real style sheets that paint a window differently.
        SkinEngine engine;
        QWidget window;
        window.resize(40, 40);
        QVERIFY(engine.LoadSkin(themes + u"/Office2007.skn"_s, QString()));
        engine.ApplyWindow(&window);
        const QColor office = painted(window);
        QVERIFY(engine.LoadSkin(themes + u"/Obsidian.skn"_s, QString()));
        engine.ApplyWindow(&window);
        QVERIFY(painted(window) != office);
        QVERIFY(office.lightness() > painted(window).lightness());

        QVERIFY(QFile::remove(themes + u"/Obsidian.skn"_s));
        QVERIFY(!SkinEngine::installBuiltInSkins(themes));
        QVERIFY(!QFileInfo::exists(themes + u"/Obsidian.skn"_s));
    }
};

QTEST_MAIN(TestSkinEngine)
#include "tst_skinengine.moc"
