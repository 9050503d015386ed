#pragma once

#include <QString>

class VisitorSide;

// Hands one arrival from the relay link or one web API answer to the dispatcher. The
// visitor number is read from the arrival as a whole (field 2 of a "02", else the last
// TAB-separated field, up to a NUL); its slot is found or appended; then every NUL-separated piece,
// empty ones included, goes to CheckData with that slot. A "02" without field 2 names no
// visitor, and a full table gives no slot: then nothing is dispatched and the result
// is false.
bool dispatchArrival(VisitorSide &visitors, const QString &arrival);
