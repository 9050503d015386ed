#pragma once

class QTranslator;

// Qt's own texts (dialog buttons, the file, font and colour pickers, edit menus) in Chinese,
// like every other text of the console. False when the translation files are not installed;
// Qt then keeps its English texts.
bool installChineseQtTexts(QTranslator &translator);
