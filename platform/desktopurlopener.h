/*
 * Declares the UrlOpener whose openUrl reports whether anything opened.
 */
#pragma once

#include "platform/urlopener.h"

// UrlOpener on QDesktopServices.
class DesktopUrlOpener final : public UrlOpener
{
public:
    bool openUrl(const QUrl &url) override;
};
