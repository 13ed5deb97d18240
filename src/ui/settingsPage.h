// The settings page: the four options, accepted passwords and the vault's
// place, and the idle time before the window logs out. Each control
// gathers its input and calls the session; the controls then show the
// session's settings again.
#pragma once

#include "app/session.h"

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TAutoLockChoice;
class TUserInterface;

class TSettingsPage : public QWidget {
    Q_OBJECT
public:
    TSettingsPage(TSession& session, TUserInterface& ui, QWidget* parent = nullptr);

    // After the session's start: its settings in the controls, the group
    // shown only when the program was started to configure it, and the
    // working folder this system uses in the caption of its option.
    void showSessionSettings();

signals:
    // "<- zurück".
    void backClicked();
    // The vault's folder changed ("Verzeichnis auswählen").
    void vaultMoved();

private:
    void optionClicked(TSession::Option option, bool checked);
    void addPasswordClicked();
    void chooseVaultFolderClicked();
    void syncControls();

    TSession& FSession;
    TUserInterface& FUi;
    QGroupBox* FSettingsGroup;
    QCheckBox* FFixedPasswordsCheck;
    QPushButton* FAddPasswordButton;
    QCheckBox* FTempFolderCheck;
    QCheckBox* FAskToDeleteSourcesCheck;
    QCheckBox* FVaultPathCheck;
    QLineEdit* FVaultPathEdit;
    QPushButton* FChooseVaultPathButton;
    TAutoLockChoice* FAutoLockChoice;
};
