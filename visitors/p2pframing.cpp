#include "visitors/p2pframing.h"

#include <QByteArrayView>

#include <algorithm>

namespace {
constexpr QByteArrayView PolicyTag("<policy-file-request/>");
constexpr QByteArrayView FileRequestStart("GET /");
constexpr QByteArrayView LineEnd("\r\n");
} // namespace

P2pFraming::Piece P2pFraming::next()
{
    const QByteArrayView rest = QByteArrayView(m_pending).sliced(m_start);
    // A piece that arrives in many small reads is searched once, not again at every read.
    const auto from = [this](QByteArrayView what) {
        return std::max<qsizetype>(0, m_searched - what.size() + 1);
    };
    const auto wait = [this, &rest] {
        const bool overflow = rest.size() > MaxPending;
        m_searched = rest.size();
        // Taken pieces are dropped in one go here, not one by one.
        m_pending.remove(0, m_start);
        m_start = 0;
        return Piece{overflow ? Kind::Overflow : Kind::Incomplete, {}};
    };
    const auto take = [this](Kind kind, QByteArrayView piece, qsizetype used) {
        Piece taken{kind, piece.toByteArray()};
        m_start += used;
        m_searched = 0;
        return taken;
    };

    if (rest.startsWith(FileRequestStart)) {
        if (rest.indexOf(LineEnd, from(LineEnd)) < 0 && rest.indexOf('\0', m_searched) < 0)
            return wait();
        Piece request = take(Kind::FileRequest, rest, rest.size());
        clear();
        return request;
    }
    const qsizetype end = rest.indexOf('\0', m_searched);
    const QByteArrayView piece = end < 0 ? rest : rest.first(end);
    // The Flash player may send its policy request without the NUL.
    if (piece.indexOf(PolicyTag, from(PolicyTag)) >= 0)
        return take(Kind::Policy, piece, end < 0 ? rest.size() : end + 1);
    if (end < 0)
        return wait();
    return take(Kind::Message, piece, end + 1);
}

void P2pFraming::clear()
{
    m_pending.clear();
    m_start = 0;
    m_searched = 0;
}
