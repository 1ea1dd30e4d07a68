// Qt's own texts in Japanese, as the programs show them: Qt's translation
// for its dialogs and "*" in password boxes (the message boxes' buttons are
// messagebox.h's).
#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Loads Qt's Japanese translation for the application (once); false when
// the translation is not installed, and Qt's texts then stay English.
bool LoadQtJapanese();

// The box shows "*" for each character typed.
void ShowPasswordStars(QLineEdit* edit);

// The box takes no composition from an input method, whatever state the
// input method is in: what is typed arrives as typed (IDs and passwords are
// ASCII).  Qt's own switch for this is not heard by a line edit, which
// answers the input method's question itself; the answer is given here.
void InputMethodOff(QWidget* box);
