#pragma once

#include "visitors/visitorui.h"

class QWidget;

// Shows a window. Opened by the operator it comes forward with
// the keyboard focus. Opened by itself it leaves the focus where it is: while another of the
// program's windows is active it stays behind that window, and its task-bar entry asks for
// attention.
void bringForward(QWidget &window, DialogOpening opening);
