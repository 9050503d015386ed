#pragma once

#include <QString>

/// "1023B", "1.5KB", "1.25MB"…; empty from 1024 GB on.
QString SizeText(double bytes);
/// "hh:mm:ss", or "--:--:--" from one day on.
QString TimeText(qint32 seconds);
