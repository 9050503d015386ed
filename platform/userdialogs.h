#pragma once

#include <QFlags>
#include <QString>

#include <functional>
#include <optional>

class QObject;

// Message boxes and file dialogs, as the logic asks for them. Windows get the widget
// implementation; tests get a scripted one, so no modal dialog ever blocks a test.
//
// A question raised by a network, socket or timer handler goes through ask(), never through
// message(): message() runs the box's own event loop, and requests, sockets and timers that
// run inside it could delete what the handler below it still uses.
namespace Dialog {
enum class Icon { None, Information, Question, Warning, Critical };
enum class Buttons { Ok, OkCancel, YesNo };
enum class Answer { Ok, Cancel, Yes, No };

enum class FileOption {
    HideReadOnly = 0x1,
    NoChangeDir = 0x2,
    PathMustExist = 0x4,
    FileMustExist = 0x8,
    OverwritePrompt = 0x10,
};
Q_DECLARE_FLAGS(FileOptions, FileOption)

struct Message
{
    QString text;
    QString title;
    Icon icon = Icon::Information;
    Buttons buttons = Buttons::Ok;
};

// A font with its effects, as the font dialog offers and returns it.
struct FontChoice
{
    QString name;
    double pointSize = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    // Lowest byte red, then green, then blue.
    quint32 color = 0;

    bool operator==(const FontChoice &) const = default;
};

struct FileRequest
{
    // "description(*.ext)|*.ext" pairs, as the common dialog takes them.
    QString filter;
    QString fileName;
    FileOptions options;
};
} // namespace Dialog

Q_DECLARE_OPERATORS_FOR_FLAGS(Dialog::FileOptions)

class UserDialogs
{
public:
    virtual ~UserDialogs() = default;

    virtual Dialog::Answer message(const Dialog::Message &message) = 0;
    // The box opens once the caller has returned, and runs no event loop of its own;
    // `answered` gets the operator's answer, unless `context` is gone by then (the box then
    // closes unanswered).
    virtual void ask(const Dialog::Message &message,
                     QObject *context,
                     std::function<void(Dialog::Answer)> answered)
        = 0;
    // The chosen path, or nothing when the operator cancels.
    virtual std::optional<QString> openFile(const Dialog::FileRequest &request) = 0;
    virtual std::optional<QString> saveFile(const Dialog::FileRequest &request) = 0;
    // The font dialog with its effects (underline, strikethrough, colour), preset to the
    // given font; nothing when the operator cancels.
    virtual std::optional<Dialog::FontChoice> chooseFont(const Dialog::FontChoice &preset) = 0;
};
