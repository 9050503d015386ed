#pragma once

#include "dialog/compose.h"

#include <QList>
#include <QPoint>
#include <QString>

class ChatDialog;
class ToolbarHost;

// The entries of a dialog's tool bar and what the simpler ones do.
namespace ToolbarActions {
struct Entry
{
    QString key; // empty for a separator
    int image = 0;
    QString toolTip;
};

// The entries in order; "Share" only when the mode is "P2P".
QList<Entry> entries(const QString &connectMode);

// Where a pop-up goes, in twips on the screen: left of the dialog by 2000 (1000 when that
// is not above 0), its bottom on the top edge of the dialog's tool bar.
struct Placement
{
    int dialogLeft = 0;
    int dialogTop = 0;
    int outerHeight = 0;
    int innerHeight = 0;
    int mainFrameTop = 0;
    int toolBarTop = 0;
    int popupHeight = 0;
};
QPoint popupPosition(const Placement &p);

// The DialogCss setting for a style: name, size, bold, italic, underline, strikethrough and
// colour, separated by TAB.
QString dialogCss(const MessageStyle &style);

// The filters of the Image and File buttons.
QString imageFilter();
QString fileFilter();

// The screen shake: an information line, and the code "07" to the visitor.
void Quake(ToolbarHost &host, ChatDialog &dialog);
} // namespace ToolbarActions
