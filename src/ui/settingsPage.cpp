/*
 * Builds the settings page: a group with four option boxes, the password button and the vault-path
 * controls, then the auto-lock choice and a back button. A click on an option box goes through
 * optionClicked to the session. The option and folder handlers then call syncControls, which reads
 * the session's settings back into every control, so each box shows what the session holds rather
 * than the click itself. The group starts hidden. showSessionSettings, called once the session has
 * started, fills the controls and shows the group only when the session reports it visible.
 */
#include "ui/settingsPage.h"

#include "app/session.h"
#include "base/userInterface.h"
#include "ui/autoLockChoice.h"
#include "ui/guarded.h"
#include "ui/widgetLook.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TSettingsPage::TSettingsPage(TSession& session, TUserInterface& ui, QWidget* parent)
    : QWidget(parent), FSession(session), FUi(ui) {
    setObjectName(QStringLiteral("settingsPage"));
    auto* v = new QVBoxLayout(this);
    // No bottom margin, so the back button sits on the page's lower edge.
    v->setContentsMargins(5, 5, 5, 0);
    FSettingsGroup = new QGroupBox(QStringLiteral("Einstellungen"), this);
    FSettingsGroup->setObjectName(QStringLiteral("settingsGroup"));
    auto* g = new QVBoxLayout(FSettingsGroup);
    g->setSpacing(2);
    FFixedPasswordsCheck =
        new QCheckBox(QStringLiteral("Feste Kennwörter benutzen"), FSettingsGroup);
    FFixedPasswordsCheck->setObjectName(QStringLiteral("fixedPasswordsCheck"));
    FAddPasswordButton =
        new QPushButton(QStringLiteral("Neues Kennwort hinzufügen"), FSettingsGroup);
    FAddPasswordButton->setObjectName(QStringLiteral("addPasswordButton"));
    FAddPasswordButton->setToolTip(
        QStringLiteral("Ein weiteres Kennwort eintragen, mit dem man sich anmelden kann"));
    // Starts disabled. syncControls enables it only while fixed passwords are switched on.
    FAddPasswordButton->setEnabled(false);
    FTempFolderCheck = new QCheckBox(
        QStringLiteral("Verwende den lokalen TEMP Ordner (C:\\Users\\xyz\\AppData\\Local\\Temp\\)"),
        FSettingsGroup);
    FTempFolderCheck->setObjectName(QStringLiteral("tempFolderCheck"));
    FAskToDeleteSourcesCheck = new QCheckBox(
        QStringLiteral(
            "Nachfragen, ob import. Datei aus dem Quellverzeichnis gelöscht werden soll?"),
        FSettingsGroup);
    FAskToDeleteSourcesCheck->setObjectName(QStringLiteral("askToDeleteSourcesCheck"));
    FVaultPathCheck = new QCheckBox(QStringLiteral("Pfad zum [hortbox] Ordner:"), FSettingsGroup);
    FVaultPathCheck->setObjectName(QStringLiteral("vaultPathCheck"));
    FVaultPathEdit = new QLineEdit(FSettingsGroup);
    FVaultPathEdit->setObjectName(QStringLiteral("vaultPathEdit"));
    FVaultPathEdit->setEnabled(false);
    FChooseVaultPathButton =
        new QPushButton(QStringLiteral("Verzeichnis auswählen"), FSettingsGroup);
    FChooseVaultPathButton->setObjectName(QStringLiteral("chooseVaultPathButton"));
    FChooseVaultPathButton->setToolTip(
        QStringLiteral("Den Ordner wählen, in dem der Sicherungscontainer liegt"));
    // Like the password button, enabled by syncControls only while its option (useThisPath) is on.
    FChooseVaultPathButton->setEnabled(false);
    // The vault location controls keep their state and handlers but are never shown.
    FFixedPasswordsCheck->setToolTip(
        QStringLiteral("Nur die hinzugefügten Kennwörter zum Anmelden zulassen"));
    FTempFolderCheck->setToolTip(
        QStringLiteral("Arbeitskopien im eigenen Ordner des Benutzers statt im "
                       "Sicherungscontainer ablegen"));
    FAskToDeleteSourcesCheck->setToolTip(
        QStringLiteral("Nach dem Import fragen, ob die Quelldatei gelöscht werden soll"));
    FVaultPathCheck->setToolTip(
        QStringLiteral("Den Sicherungscontainer in einem gewählten Ordner ablegen"));
    FVaultPathCheck->setVisible(false);
    FVaultPathEdit->setVisible(false);
    FChooseVaultPathButton->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{
             FFixedPasswordsCheck, FAddPasswordButton, FTempFolderCheck, FAskToDeleteSourcesCheck,
             FVaultPathCheck, FVaultPathEdit, FChooseVaultPathButton})
        g->addWidget(w);
    g->addStretch(1);
    // Hidden until showSessionSettings asks the session whether the group belongs on screen. The
    // auto-lock choice below stays outside the group, so it shows either way.
    FSettingsGroup->setVisible(false);
    v->addWidget(FSettingsGroup);
    // Shown with or without "-config".
    FAutoLockChoice = new TAutoLockChoice(session, ui, this);
    v->addWidget(FAutoLockChoice);
    v->addStretch(1);
    auto* back = new QPushButton(QStringLiteral("<- zurück"), this);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("Zurück zur vorigen Seite"));
    // The application font at its own size (factor 1.0), only made bold.
    back->setFont(scaledFont(1.0, true));
    back->setMinimumHeight(44);
    v->addWidget(back);

    // Maps each box to the session option it switches, so a single handler serves all four.
    const std::pair<QCheckBox*, TSession::Option> options[] = {
        {FFixedPasswordsCheck, TSession::Option::FixedPasswords},
        {FAskToDeleteSourcesCheck, TSession::Option::FileDelete},
        {FTempFolderCheck, TSession::Option::UseTempFolder},
        {FVaultPathCheck, TSession::Option::UseThisPath}};
    // Connected to clicked, not toggled. QCheckBox emits clicked only for user clicks, so the
    // setChecked calls in syncControls do not feed back into optionClicked.
    for (const auto& [box, option] : options)
        connect(box, &QCheckBox::clicked, this,
                [this, option](bool checked) { optionClicked(option, checked); });
    connect(FAddPasswordButton, &QPushButton::clicked, this, &TSettingsPage::addPasswordClicked);
    connect(FChooseVaultPathButton, &QPushButton::clicked, this,
            &TSettingsPage::chooseVaultFolderClicked);
    connect(back, &QPushButton::clicked, this, &TSettingsPage::backClicked);
}

// Must run after the session has started, because the caption, the boxes and the group's
// visibility all come from the session.
void TSettingsPage::showSessionSettings() {
#ifndef Q_OS_WIN
    // The per-user working folder this system uses, where Windows shows its
    // own example.
    FTempFolderCheck->setText(QStringLiteral("Verwende den lokalen TEMP Ordner (%1)")
                                  .arg(QDir::toNativeSeparators(FSession.perUserWorkFolder())));
#endif
    // Fills the controls before the group is shown, so it never appears with the constructor's
    // unchecked defaults.
    syncControls();
    FSettingsGroup->setVisible(FSession.settingsGroupVisible());
}

// Makes every control match the session: the four boxes, the path text, and the two buttons, whose
// enabled state follows their options. It then lets the auto-lock choice show its own setting.
void TSettingsPage::syncControls() {
    const TSession::Settings& settings = FSession.settings();
    FFixedPasswordsCheck->setChecked(settings.fixedPasswords);
    FAskToDeleteSourcesCheck->setChecked(settings.fileDelete);
    FTempFolderCheck->setChecked(settings.useTempFolder);
    FVaultPathCheck->setChecked(settings.useThisPath);
    FVaultPathEdit->setText(settings.vaultPathText);
    // Follows the stored setting, not the box, so the button and the box cannot disagree.
    FAddPasswordButton->setEnabled(settings.fixedPasswords);
    FChooseVaultPathButton->setEnabled(settings.useThisPath);
    FAutoLockChoice->showSetting();
}

// option comes from the table in the constructor. checked is the box's new state as the user
// clicked it.
void TSettingsPage::optionClicked(TSession::Option option, bool checked) {
    runGuarded(FUi, [&] { FSession.setOption(option, checked); });
    // Runs after runGuarded returns, whether or not the session took the option, so the box shows
    // the session's value again.
    syncControls();
}

void TSettingsPage::addPasswordClicked() {
    // The session is asked only after the user has entered a text. When inputBox yields no value,
    // nothing is added and no message is shown.
    runGuarded(FUi, [this] {
        const auto password = FUi.inputBox(
            QStringLiteral("Kennwort hinzufügen"),
            QStringLiteral("Geben Sie ein Kennwort ein, dass von Tresorix akzeptiert werden soll"),
            QString());
        // Added shows the confirmation; any other result of addAcceptedPassword shows the "too
        // short" message.
        if (password)
            FUi.showMessage(FSession.addAcceptedPassword(*password) ==
                                    TSession::AddPasswordResult::Added
                                ? QStringLiteral("Kennwort wurde hinzugefügt")
                                : QStringLiteral("Kennwort zu kurz"));
    });
}

// A missing or empty folder changes nothing and emits nothing. vaultMoved follows only once
// setVaultParent has returned, so listeners see the new place.
void TSettingsPage::chooseVaultFolderClicked() {
    runGuarded(FUi, [this] {
        const auto folder = FUi.chooseFolder(QStringLiteral("Verzeichnis auswählen"));
        if (folder && !folder->isEmpty()) {
            FSession.setVaultParent(*folder);
            emit vaultMoved();
        }
    });
    // Refreshes the path field with the session's vaultPathText, whatever the choice was.
    syncControls();
}
