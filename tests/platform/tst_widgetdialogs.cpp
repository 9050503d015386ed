/*
 * Drives WidgetDialogs against real Qt dialogs: each test schedules with whenShown what to do to
 * the modal dialog, then makes the blocking call. It then compares what the dialog showed and what
 * the call returned. The cases cover pipe-separated filters turned into name filters, message
 * boxes with their texts, icon, buttons and answer, and markup shown as plain text. They also
 * cover Chinese button labels, open and save dialogs, and the font dialog followed by the colour
 * dialog. The action must be set up before the call, because the call returns only once the dialog
 * is closed.
 */
#include "platform/qttexts.h"
#include "platform/widgetdialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QColorDialog>
#include <QFile>
#include <QFileDialog>
#include <QFontDialog>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>

#include <functional>

class TestWidgetDialogs final : public QObject
{
    Q_OBJECT

private:
    // Acts on the modal dialog once it is up.
    template<typename Dialog>
    static void whenShown(std::function<void(Dialog *)> act)
    {
        // Parented to the application and polling every 10 ms until a modal widget of the wanted
        // type is active, so a dialog of another type that is still up is passed over.
        auto *timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            if (auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget())) {
                // Scheduled for deletion on the first match, so the polling ends with that dialog.
                timer->deleteLater();
                act(dialog);
            }
        });
        timer->start(10);
    }

private slots:
    void nameFilters_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("expected");
        // A name that already carries its pattern in brackets stays as it is, without the part
        // after the pipe.
        QTest::newRow("pattern already shown")
            << QStringLiteral("悦语台特征文件(*.plr)|*.plr")
            << QStringList{QStringLiteral("悦语台特征文件(*.plr)")};
        // Otherwise each name|pattern pair becomes the name followed by its pattern in brackets,
        // with a semicolon list kept whole.
        QTest::newRow("pattern added")
            << QStringLiteral("图片|*.jpg;*.gif|所有文件|*.*")
            << QStringList{QStringLiteral("图片 (*.jpg;*.gif)"), QStringLiteral("所有文件 (*.*)")};
        QTest::newRow("empty") << QString() << QStringList();
    }

    void nameFilters()
    {
        QFETCH(QString, filter);
        QFETCH(QStringList, expected);
        QCOMPARE(WidgetDialogs::nameFilters(filter), expected);
    }

    void messageBoxShowsTheTextsAndGivesTheAnswer_data()
    {
        QTest::addColumn<Dialog::Buttons>("buttons");
        // Stored as int and cast back to a standard button when clicked.
        QTest::addColumn<int>("pressed");
        QTest::addColumn<Dialog::Answer>("answer");
        QTest::newRow("OK") << Dialog::Buttons::Ok << int(QMessageBox::Ok) << Dialog::Answer::Ok;
        QTest::newRow("Cancel") << Dialog::Buttons::OkCancel << int(QMessageBox::Cancel)
                                << Dialog::Answer::Cancel;
        QTest::newRow("No") << Dialog::Buttons::YesNo << int(QMessageBox::No) << Dialog::Answer::No;
    }

    void messageBoxShowsTheTextsAndGivesTheAnswer()
    {
        QFETCH(Dialog::Buttons, buttons);
        QFETCH(int, pressed);
        QFETCH(Dialog::Answer, answer);
        QString shownText;
        QString shownTitle;
        QMessageBox::Icon shownIcon = QMessageBox::NoIcon;
        whenShown<QMessageBox>([&](QMessageBox *box) {
            shownText = box->text();
            shownTitle = box->windowTitle();
            shownIcon = box->icon();
            // Clicking the wanted button closes the box, which lets message() return with its
            // answer.
            box->button(QMessageBox::StandardButton(pressed))->click();
        });
        WidgetDialogs dialogs;
        QCOMPARE(dialogs.message({QStringLiteral("正文"),
                                  QStringLiteral("提示"),
                                  Dialog::Icon::Information,
                                  buttons}),
                 answer);
        QCOMPARE(shownText, QStringLiteral("正文"));
        QCOMPARE(shownTitle, QStringLiteral("提示"));
        QCOMPARE(shownIcon, QMessageBox::Information);
    }

    // A text that quotes the service (an upload's error answer) or a file name is shown as it
    // is: a picture it names is not read, a link it draws is no link.
    void messageBoxShowsMarkupAsText()
    {
        QTemporaryDir folder;
        const QString picture = folder.filePath(QStringLiteral("big.png"));
        QImage big(300, 600, QImage::Format_RGB32);
        big.fill(Qt::red);
        QVERIFY(big.save(picture));
        const QString text = QStringLiteral("<img src=\"") + picture
                             + QStringLiteral("\"><a href=\"http://127.0.0.1:9/\">上传失败</a>");
        QString shown;
        int height = 0;
        whenShown<QMessageBox>([&](QMessageBox *box) {
            const auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
            shown = label ? label->text() : QString();
            height = label ? label->sizeHint().height() : 0;
            box->button(QMessageBox::Ok)->click();
        });
        WidgetDialogs dialogs;
        dialogs.message({text, QStringLiteral("提示")});
        QCOMPARE(shown, text);
        // A 600-pixel-high picture, if rendered, would make the label far taller than 100 pixels;
        // the failure message prints the height found.
        QVERIFY2(height > 0 && height < 100, qPrintable(QString::number(height)));
    }

    // With Qt's own texts in Chinese, the buttons read like the rest of the console.
    void buttonsInChinese()
    {
        QTranslator translator;
        QVERIFY(installChineseQtTexts(translator));
        QStringList labels;
        whenShown<QMessageBox>([&](QMessageBox *box) {
            for (const QAbstractButton *button : box->buttons())
                labels << button->text();
            box->button(QMessageBox::Cancel)->click();
        });
        WidgetDialogs dialogs;
        dialogs.message({QStringLiteral("正文"),
                         QStringLiteral("提示"),
                         Dialog::Icon::Question,
                         Dialog::Buttons::OkCancel});
        // Removed before the comparisons, so a failed check does not leave the Chinese texts
        // installed for later tests.
        QCoreApplication::removeTranslator(&translator);
        // Sorted so the comparison does not depend on the order in which the box lays out its
        // buttons.
        labels.sort();
        QCOMPARE(labels, (QStringList{QStringLiteral("取消"), QStringLiteral("确定")}));
    }

    void openFileGivesTheChosenPathOrNothing()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("a.plr"));
        QFile file(path);
        // Created empty so that the selected path names an existing file.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const Dialog::FileRequest request{QStringLiteral("悦语台特征文件(*.plr)|*.plr"),
                                          QString(),
                                          {}};
        WidgetDialogs dialogs;

        whenShown<QFileDialog>([&](QFileDialog *dialog) {
            dialog->selectFile(path);
            // The cast calls accept through QDialog's public slot; the call stays virtual, so the
            // file dialog's own accept handling runs.
            static_cast<QDialog *>(dialog)->accept();
        });
        QCOMPARE(dialogs.openFile(request), std::optional(path));

        whenShown<QFileDialog>([](QFileDialog *dialog) { dialog->reject(); });
        // A rejected dialog gives no path at all, rather than an empty one.
        QCOMPARE(dialogs.openFile(request), std::optional<QString>());
    }

    void saveFileProposesTheName()
    {
        QTemporaryDir folder;
        QString proposed;
        whenShown<QFileDialog>([&](QFileDialog *dialog) {
            // Moves the dialog into the temporary folder so the accepted path lands there; only
            // its file name is checked.
            dialog->setDirectory(folder.path());
            proposed = dialog->selectedFiles().value(0);
            static_cast<QDialog *>(dialog)->accept();
        });
        WidgetDialogs dialogs;
        const auto chosen = dialogs.saveFile(
            {QStringLiteral("悦语台特征文件(*.plr)|*.plr"), QStringLiteral("8001"), {}});
        QVERIFY(chosen);
        QCOMPARE(QFileInfo(*chosen).fileName(), QStringLiteral("8001"));
    }

    // The font dialog starts from the preset; the colour dialog follows it, and cancelling
    // either cancels the choice.
    void chooseFontPresetsAndReturnsTheChoice()
    {
        const Dialog::FontChoice
            preset{QStringLiteral("DejaVu Sans"), 12, false, false, true, false, 255};
        QFont shown;
        QColor shownColour;
        whenShown<QFontDialog>([&](QFontDialog *dialog) {
            shown = dialog->currentFont();
            QFont font(QStringLiteral("DejaVu Serif"));
            font.setPointSizeF(14);
            font.setBold(true);
            font.setItalic(true);
            font.setStrikeOut(true);
            dialog->setCurrentFont(font);
            // Registered while the font dialog is still up; the type check makes it wait for the
            // colour dialog that chooseFont opens after the font dialog is accepted.
            whenShown<QColorDialog>([&](QColorDialog *colours) {
                shownColour = colours->currentColor();
                colours->setCurrentColor(QColor(0, 0, 255));
                colours->accept();
            });
            dialog->accept();
        });
        WidgetDialogs dialogs;
        const std::optional<Dialog::FontChoice> choice = dialogs.chooseFont(preset);
        QCOMPARE(shown.family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(shown.pointSizeF(), 12.0);
        QVERIFY(shown.underline() && !shown.bold());
        // The preset's colour 255 shows as pure red, and the chosen pure blue comes back as
        // 16711680, that is 0xFF0000. The colour number therefore holds red in its lowest byte and
        // blue in its third.
        QCOMPARE(shownColour, QColor(255, 0, 0));
        QVERIFY(choice);
        QCOMPARE(choice->name, QStringLiteral("DejaVu Serif"));
        QCOMPARE(choice->pointSize, 14.0);
        QVERIFY(choice->bold && choice->italic && choice->strikethrough && !choice->underline);
        QCOMPARE(choice->color, 16711680u);

        whenShown<QFontDialog>([&](QFontDialog *dialog) {
            // The font is accepted here but the colour dialog is rejected, which still cancels the
            // whole choice.
            whenShown<QColorDialog>([](QColorDialog *colours) { colours->reject(); });
            dialog->accept();
        });
        QCOMPARE(dialogs.chooseFont(preset), std::optional<Dialog::FontChoice>());
        // Rejecting the font dialog cancels at once, so no colour dialog action is set up.
        whenShown<QFontDialog>([](QFontDialog *dialog) { dialog->reject(); });
        QCOMPARE(dialogs.chooseFont(preset), std::optional<Dialog::FontChoice>());
    }
};

// QTEST_MAIN, unlike the guiless main of the other suites, creates the QApplication that widgets
// need.
QTEST_MAIN(TestWidgetDialogs)
#include "tst_widgetdialogs.moc"
