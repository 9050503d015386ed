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

    void information(const QString &text, const QString &title) override
    {
        m_dialogs.message({text, title, Dialog::Icon::Information, Dialog::Buttons::Ok});
    }

    bool okCancel(const QString &text, const QString &title) override
    {
        return m_dialogs.message({text, title, Dialog::Icon::Information, Dialog::Buttons::OkCancel})
               == Dialog::Answer::Ok;
    }

private:
    UserDialogs &m_dialogs;
};
