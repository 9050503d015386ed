#pragma once

#include <QString>

// Opens a web address (http or https) or an existing local folder with the desktop's own
// opener; nothing else is opened and no command line is ever built from the target.
// Returns whether the target was handed to the opener.
bool OpenInExplorer(const QString &target);
