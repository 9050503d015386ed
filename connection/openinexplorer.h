#pragma once

#include <QString>

class UrlOpener;

// Opens a web address (http or https, through the opener) or an existing local folder with
// the desktop's own opener; nothing else is opened and no command line is ever built from
// the target. Returns whether the target was handed on.
bool OpenInExplorer(const QString &target, UrlOpener &urlOpener);
