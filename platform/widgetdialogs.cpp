/*
 * Shows the UserDialogs requests as Qt widgets. message() and the file and font dialogs block in
 * their own exec() loops, while ask() defers a non-blocking application-modal box to the context
 * object's queue. Open and save share runFileDialog, and chooseFont chains a font dialog with a
 * colour dialog. The enum values are translated by the helpers below.
 */
#include "platform/widgetdialogs.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QMessageBox>

namespace {
QMessageBox::Icon boxIcon(Dialog::Icon icon)
{
    switch (icon) {
    case Dialog::Icon::None:
        return QMessageBox::NoIcon;
    case Dialog::Icon::Information:
        return QMessageBox::Information;
    case Dialog::Icon::Question:
        return QMessageBox::Question;
    case Dialog::Icon::Warning:
        return QMessageBox::Warning;
    case Dialog::Icon::Critical:
        return QMessageBox::Critical;
    }
    // Reached only for a value outside the enum, which then gets no icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons boxButtons(Dialog::Buttons buttons)
{
    switch (buttons) {
    case Dialog::Buttons::Ok:
        return QMessageBox::Ok;
    case Dialog::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Dialog::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    }
    return QMessageBox::Ok;
}

Dialog::Answer answerOf(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return Dialog::Answer::Ok;
    case QMessageBox::Yes:
        return Dialog::Answer::Yes;
    case QMessageBox::No:
        return Dialog::Answer::No;
    // Every other result, including Cancel or a box dismissed without a listed button, is reported
    // as Cancel.
    default:
        return Dialog::Answer::Cancel;
    }
}
} // namespace

WidgetDialogs::WidgetDialogs(QWidget *parent)
    : m_parent(parent)
{}

Dialog::Answer WidgetDialogs::message(const Dialog::Message &message)
{
    QMessageBox box(boxIcon(message.icon),
                    message.title,
                    message.text,
                    boxButtons(message.buttons),
                    m_parent);
    // Texts may quote the service or a file name: never read as markup.
    box.setTextFormat(Qt::PlainText);
    return answerOf(box.exec());
}

void WidgetDialogs::ask(const Dialog::Message &message,
                        QObject *context,
                        std::function<void(Dialog::Answer)> answered)
{
    // The message and callback are captured by value because the box is built only after the
    // caller has returned.
    const auto open = [this, message, context, answered = std::move(answered)] {
        auto *box = new QMessageBox(boxIcon(message.icon),
                                    message.title,
                                    message.text,
                                    boxButtons(message.buttons),
                                    m_parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::ApplicationModal);
        // With context as the receiver, the connection dies with context, so answered is never
        // called on a deleted object.
        QObject::connect(box, &QDialog::finished, context, [answered](int button) {
            answered(answerOf(button));
        });
        QObject::connect(context, &QObject::destroyed, box, &QWidget::close);
        box->show();
    };
    // Queued to context: the box opens on a later turn of the event loop, and it never opens if
    // context is destroyed before then.
    QMetaObject::invokeMethod(context, open, Qt::QueuedConnection);
}

QStringList WidgetDialogs::nameFilters(const QString &filter)
{
    // Qt takes the patterns from the parentheses at the end of each entry.
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // The parts are taken in description/pattern pairs, and an unpaired last part is ignored. For
    // "Text|*.txt|All(*.*)|*.*", this gives "Text (*.txt)", and "All(*.*)" is kept as it is
    // because it already ends with its patterns.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QLatin1Char('(') + parts[i + 1] + QLatin1Char(')');
        filters.append(parts[i].endsWith(patterns) ? parts[i]
                                                   : parts[i] + QLatin1Char(' ') + patterns);
    }
    return filters;
}

std::optional<QString> WidgetDialogs::runFileDialog(const Dialog::FileRequest &request, bool save)
{
    QFileDialog dialog(m_parent);
    dialog.setNameFilters(nameFilters(request.filter));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // FileMustExist is honoured only when opening; a save dialog always accepts any name.
    dialog.setFileMode(!save && request.options.testFlag(Dialog::FileOption::FileMustExist)
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // The Qt dialog never changes the current folder and shows no read-only box.
    dialog.setOption(QFileDialog::DontConfirmOverwrite,
                     !request.options.testFlag(Dialog::FileOption::OverwritePrompt));
    dialog.selectFile(request.fileName);
    // An accepted dialog with no selection is treated like a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

std::optional<QString> WidgetDialogs::openFile(const Dialog::FileRequest &request)
{
    return runFileDialog(request, false);
}

std::optional<QString> WidgetDialogs::saveFile(const Dialog::FileRequest &request)
{
    return runFileDialog(request, true);
}

std::optional<Dialog::FontChoice> WidgetDialogs::chooseFont(const Dialog::FontChoice &preset)
{
    QFont font(preset.name);
    font.setPointSizeF(preset.pointSize);
    font.setBold(preset.bold);
    font.setItalic(preset.italic);
    font.setUnderline(preset.underline);
    font.setStrikeOut(preset.strikethrough);
    QFontDialog fontDialog(font, m_parent);
    if (fontDialog.exec() != QDialog::Accepted)
        return std::nullopt;
    // Qt's font dialog has no colour: the colour dialog follows, and cancelling it cancels
    // the choice as a whole.
    const quint32 c = preset.color;
    // The preset is unpacked with red in the lowest byte, so 0x0000FF opens the colour dialog on
    // pure red.
    QColorDialog colorDialog(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)),
                             m_parent);
    if (colorDialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QFont chosen = fontDialog.selectedFont();
    const QColor colour = colorDialog.selectedColor();
    Dialog::FontChoice choice;
    choice.name = chosen.family();
    choice.pointSize = chosen.pointSizeF();
    choice.bold = chosen.bold();
    choice.italic = chosen.italic();
    choice.underline = chosen.underline();
    choice.strikethrough = chosen.strikeOut();
    // This packs the colour in the same layout, so red 255 with green 128 gives 0x80FF.
    choice.color = quint32(colour.red()) | quint32(colour.green()) << 8
                   | quint32(colour.blue()) << 16;
    return choice;
}
