#pragma once

#include <QString>

// Decodes the percent escapes that visitor clients send. An escaped byte above 127 starts a
// GBK character whose second byte is the next escape. Without any "%" the text is returned
// as it is, "+" and "＆" included.
QString UrlDecode(const QString &text);
