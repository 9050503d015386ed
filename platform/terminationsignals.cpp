/*
 * Routes SIGTERM, SIGINT and SIGHUP into the event loop through a socket pair. The handler writes
 * one byte into one end, and a QSocketNotifier on the other end wakes the loop, which drains the
 * bytes and emits received(). The descriptors live in a file-wide array, so only one instance may
 * exist at a time.
 */
#include "platform/terminationsignals.h"

#include <QSocketNotifier>

#include <array>
#include <csignal>

#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr std::array HandledSignals{SIGTERM, SIGINT, SIGHUP};
// The handler may only write a byte; the event loop reads it on the other end.
std::array<int, 2> wakeUp{-1, -1};
} // namespace

TerminationSignals::TerminationSignals(QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(wakeUp[0] < 0);
    // When the pair cannot be made, no handler is installed and the signals keep their default
    // action.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, wakeUp.data()) != 0)
        return;
    m_notifier = new QSocketNotifier(wakeUp[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        std::array<char, 64> bytes{};
        // Both ends are non-blocking, so this loop stops once the socket is empty; several signals
        // that arrive close together give a single received().
        while (::read(wakeUp[1], bytes.data(), bytes.size()) > 0) {
        }
        Q_EMIT received();
    });
    struct sigaction action = {};
    action.sa_handler = &TerminationSignals::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (wakeUp[0] < 0)
        return;
    for (const int signalNumber : HandledSignals)
        std::signal(signalNumber, SIG_DFL);
    delete m_notifier;
    ::close(wakeUp[0]);
    ::close(wakeUp[1]);
    wakeUp = {-1, -1};
}

void TerminationSignals::handle(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeUp[0], &byte, 1);
}
