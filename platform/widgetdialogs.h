#pragma once

#include "platform/userdialogs.h"

#include <QPointer>

class QWidget;

// The dialogs on screen: QMessageBox and QFileDialog, modal to the given window.
class WidgetDialogs final : public UserDialogs
{
public:
    explicit WidgetDialogs(QWidget *parent = nullptr);

    Dialog::Answer message(const Dialog::Message &message) override;
    void ask(const Dialog::Message &message,
             QObject *context,
             std::function<void(Dialog::Answer)> answered) override;
    std::optional<QString> openFile(const Dialog::FileRequest &request) override;
    std::optional<QString> saveFile(const Dialog::FileRequest &request) override;
    std::optional<Dialog::FontChoice> chooseFont(const Dialog::FontChoice &preset) override;

    // "description(*.ext)|*.ext|…" as a Qt name filter list.
    static QStringList nameFilters(const QString &filter);

private:
    std::optional<QString> runFileDialog(const Dialog::FileRequest &request, bool save);

    QPointer<QWidget> m_parent;
};
