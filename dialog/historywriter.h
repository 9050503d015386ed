#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <future>
#include <optional>

class ChatHistory;

// Keeps the history file of an open conversation current, so that a crash or a kill loses at
// most the last seconds: every WriteInterval the history is written again when it changed,
// atomically (temporary file, then rename) and on a thread of its own, so that the dialog
// never waits for the disk. finish() writes the last state when the dialog closes.
class HistoryWriter final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HistoryWriter)

public:
    static constexpr int WriteInterval = 2000;

    explicit HistoryWriter(ChatHistory &history, QObject *parent = nullptr);
    // Waits for a write still running.
    ~HistoryWriter() override;

    // Starts keeping the file at path current.
    void start(const QString &path);
    // Stops, waits for a running write and writes what changed since, here and now. A history
    // never written is written once, however little it holds.
    void finish();

private:
    void writeChanges();
    // Waits for the running write, if any; a failed one leaves the history to be written again.
    void collect();

    ChatHistory &m_history;
    QString m_path;
    QTimer m_timer;
    std::future<bool> m_running;
    // The revision of the history that is on disk (or on its way there).
    std::optional<quint64> m_written;
};
