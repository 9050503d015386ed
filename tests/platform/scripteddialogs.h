#pragma once

#include "platform/userdialogs.h"

#include <QList>
#include <QObject>
#include <QQueue>

// Dialogs for tests: answers come from queues filled beforehand, and every request is kept
// for the test to look at. An empty queue answers OK or cancels the file or font dialog.
// A question asked with ask() is recorded and answered once the event loop runs again, as
// the real box opens only after the asking handler has returned.
class ScriptedDialogs final : public UserDialogs
{
public:
    QQueue<Dialog::Answer> answers;
    QQueue<std::optional<QString>> chosenFiles;
    QQueue<std::optional<Dialog::FontChoice>> chosenFonts;

    QList<Dialog::Message> messages;
    QList<Dialog::FileRequest> openRequests;
    QList<Dialog::FileRequest> saveRequests;
    QList<Dialog::FontChoice> fontPresets;

    Dialog::Answer message(const Dialog::Message &message) override
    {
        messages.append(message);
        return answers.isEmpty() ? Dialog::Answer::Ok : answers.dequeue();
    }

    void ask(const Dialog::Message &message,
             QObject *context,
             std::function<void(Dialog::Answer)> answered) override
    {
        QMetaObject::invokeMethod(
            context,
            [this, message, answered = std::move(answered)] { answered(this->message(message)); },
            Qt::QueuedConnection);
    }

    std::optional<QString> openFile(const Dialog::FileRequest &request) override
    {
        openRequests.append(request);
        return chosenFiles.isEmpty() ? std::nullopt : chosenFiles.dequeue();
    }

    std::optional<QString> saveFile(const Dialog::FileRequest &request) override
    {
        saveRequests.append(request);
        return chosenFiles.isEmpty() ? std::nullopt : chosenFiles.dequeue();
    }

    std::optional<Dialog::FontChoice> chooseFont(const Dialog::FontChoice &preset) override
    {
        fontPresets.append(preset);
        return chosenFonts.isEmpty() ? std::nullopt : chosenFonts.dequeue();
    }
};
