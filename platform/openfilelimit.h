#pragma once

#include <QtGlobal>

// How many files (sockets included) the process may hold open. The console serves every
// visitor on a connection of its own; at the usual soft limit of 1,024 a flood of idle
// connections would shut real visitors out long before the machine runs short.
namespace OpenFileLimit {

// Raises the soft limit to the hard limit. Returns the soft limit now in force.
qint64 raise();
// The soft limit in force; a very large number when there is none.
qint64 current();

} // namespace OpenFileLimit
