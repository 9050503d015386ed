/*
 * Adapts the update code's message calls to UserDialogs: each message becomes a non-blocking ask()
 * whose answer is turned into the callback the update code passed.
 */
#pragma once

#include "platform/userdialogs.h"
#include "update/updatehost.h"

// The download controls' messages, shown through the console's dialog seam.
class DialogMessages final : public UpdateMessages
{
public:
    explicit DialogMessages(UserDialogs &dialogs)
        : m_dialogs(dialogs)
    {}

    void information(const QString &text,
                     const QString &title,
                     QObject *context,
                     std::function<void()> closed) override
    {
        m_dialogs.ask({text, title, Dialog::Icon::Information, Dialog::Buttons::Ok},
                      context,
                      [closed = std::move(closed)](Dialog::Answer) {
                          // closed may be empty; when set it runs once the box is dismissed,
                          // whatever the answer.
                          if (closed)
                              closed();
                      });
    }

    void okCancel(const QString &text,
                  const QString &title,
                  QObject *context,
                  std::function<void(bool)> answered) override
    {
        m_dialogs.ask({text, title, Dialog::Icon::Information, Dialog::Buttons::OkCancel},
                      context,
                      [answered = std::move(answered)](Dialog::Answer answer) {
                          // Only Ok counts as agreement; any other answer reports false.
                          answered(answer == Dialog::Answer::Ok);
                      });
    }

private:
    UserDialogs &m_dialogs;
};
