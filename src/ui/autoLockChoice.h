// The settings page's choice of the idle time after which the window logs
// out by itself ("Automatisch abmelden nach:"): 1, 5, 10, 30 or 60 minutes,
// or "nie". A choice is stored in the session's settings at once.
#pragma once

#include <QWidget>

class QComboBox;
class TSession;
class TUserInterface;

class TAutoLockChoice : public QWidget {
    Q_OBJECT
public:
    TAutoLockChoice(TSession& session, TUserInterface& ui, QWidget* parent = nullptr);

    // The session's setting in the box (a stored time that is not among the
    // choices gets an entry of its own).
    void showSetting();

private:
    void chosen(int index);

    TSession& FSession;
    TUserInterface& FUi;
    QComboBox* FChoice;
};
