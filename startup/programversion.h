#pragma once

#include <QString>

// The version this program states, "major.minor.revision": in its login, in the update
// window's version request and for --version. Defined alone in the library pelora_version, so
// a program that links a definition of its own states another version (the older console of
// the self-update test).
QString programVersion();
