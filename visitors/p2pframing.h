#pragma once

#include <QByteArray>

// Cuts the byte stream of one local-server connection into the pieces the server answers.
// A visitor's client ends every message with NUL, so messages are cut at NUL and a message split
// between two reads waits for its end. A file request ("GET /", no NUL) is taken whole once its
// request line has ended; a policy request is answered wherever its tag stands. Cutting happens
// on the raw bytes: NUL, CR LF and ASCII tags never occur inside a GBK two-byte character.
class P2pFraming final
{
public:
    enum class Kind {
        Incomplete,  // nothing complete yet: wait for more bytes
        Policy,      // a piece holding "<policy-file-request/>"
        FileRequest, // the whole request text, beginning with "GET /"
        Message,     // one message, its NUL removed
        Overflow,    // more than MaxPending bytes without an end: the connection must be closed
    };
    struct Piece
    {
        Kind kind = Kind::Incomplete;
        QByteArray bytes;
    };

    static constexpr qsizetype MaxPending = 1024 * 1024;

    void append(const QByteArray &bytes) { m_pending.append(bytes); }
    // Takes the next complete piece out of the buffer.
    Piece next();
    void clear();
    // Bytes received and not yet taken as a piece.
    qsizetype pendingSize() const { return m_pending.size() - m_start; }

private:
    QByteArray m_pending;
    qsizetype m_start = 0;    // pieces before it are taken; dropped when the buffer waits
    qsizetype m_searched = 0; // bytes of the waiting piece already searched for its end
};
