// Qt's own texts (the buttons of message boxes and dialog button boxes, the
// file dialogs) in German: the copy installed with the program first, then
// Qt's.
#pragma once

class QTranslator;

// Loads Qt's German texts into translator and installs it in the
// application; false when no copy was found (Qt's texts then stay English).
bool installGermanQtTexts(QTranslator& translator);
