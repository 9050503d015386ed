/*
 * A timer calls writeChanges every WriteInterval once start() has a path. Each tick serialises the
 * history on the calling thread and hands the file write to std::async, while m_written records
 * the revision sent. collect() reaps a finished write and clears m_written when the write failed,
 * so the next tick or finish() writes again.
 */
#include "dialog/historywriter.h"

#include "dialog/chathistory.h"

#include <chrono>

HistoryWriter::HistoryWriter(ChatHistory &history, QObject *parent)
    : QObject(parent)
    , m_history(history)
{
    m_timer.setInterval(WriteInterval);
    connect(&m_timer, &QTimer::timeout, this, &HistoryWriter::writeChanges);
}

HistoryWriter::~HistoryWriter()
{
    collect();
}

void HistoryWriter::start(const QString &path)
{
    m_path = path;
    if (!m_path.isEmpty())
        m_timer.start();
}

void HistoryWriter::collect()
{
    // get() blocks until the write ends and leaves the future invalid, so a second collect() does
    // nothing.
    if (m_running.valid() && !m_running.get())
        m_written.reset();
}

void HistoryWriter::writeChanges()
{
    if (m_running.valid()
        && m_running.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return; // the next tick writes what changed meanwhile
    collect();
    if (m_written == m_history.revision() || !m_history.setAsideUnreadFile())
        return;
    m_written = m_history.revision();
    // Serialising reads the document, so it happens here; only the file work moves away.
    m_running = std::async(std::launch::async, &ChatHistory::write, m_path, m_history.serialise());
}

void HistoryWriter::finish()
{
    m_timer.stop();
    collect();
    if (m_path.isEmpty() || m_written == m_history.revision() || !m_history.setAsideUnreadFile())
        return;
    if (ChatHistory::write(m_path, m_history.serialise()))
        m_written = m_history.revision();
}
