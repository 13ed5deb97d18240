// The settings page: the four options, accepted passwords and the vault's place.
#include "ui/mainWindow.h"

#include "base/error.h"
#include "ui/widgetLook.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

void TfrmMain::buildSettingsPage() {
    pageSettings = new QWidget(PageControl);
    auto* v = new QVBoxLayout(pageSettings);
    v->setContentsMargins(5, 5, 5, 0);
    GroupBox1 = new QGroupBox(QStringLiteral("Einstellungen"), pageSettings);
    GroupBox1->setFixedHeight(172);
    auto* g = new QVBoxLayout(GroupBox1);
    g->setSpacing(2);
    cbUseFixedPasswords = new QCheckBox(QStringLiteral("Feste Kennwörter benutzen"), GroupBox1);
    btnNewPassword = new QPushButton(QStringLiteral("Neues Kennwort hinzufügen"), GroupBox1);
    btnNewPassword->setFixedHeight(34);
    btnNewPassword->setEnabled(false);
    cbUseTempFolder = new QCheckBox(
        QStringLiteral("Verwende den lokalen TEMP Ordner (C:\\Users\\xyz\\AppData\\Local\\Temp\\)"),
        GroupBox1);
    cbFileDelete = new QCheckBox(QStringLiteral("Nachfragen,...."), GroupBox1);
    cbUseThisPath = new QCheckBox(QStringLiteral("Pfad zum [hortbox] Ordner:"), GroupBox1);
    edtUseThisPath = new QLineEdit(GroupBox1);
    edtUseThisPath->setEnabled(false);
    btnSelectPath = new QPushButton(QStringLiteral("Verzeichnis auswählen"), GroupBox1);
    btnSelectPath->setEnabled(false);
    // The vault location controls keep their state and handlers but are never shown.
    cbUseThisPath->setVisible(false);
    edtUseThisPath->setVisible(false);
    btnSelectPath->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cbUseFixedPasswords, btnNewPassword,
                                                      cbUseTempFolder, cbFileDelete, cbUseThisPath,
                                                      edtUseThisPath, btnSelectPath})
        g->addWidget(w);
    g->addStretch(1);
    GroupBox1->setVisible(false);
    v->addWidget(GroupBox1);
    v->addStretch(1);
    Button5 = new QPushButton(QStringLiteral("<- zurück"), pageSettings);
    Button5->setFont(pixelFont(11, true));
    Button5->setFixedHeight(44);
    v->addWidget(Button5);
    PageControl->addWidget(pageSettings);

    auto handler = [this](QCheckBox* box, void (TfrmMain::*click)(bool)) {
        connect(box, &QCheckBox::clicked, this, [this, click](bool checked) {
            guarded([this, click, checked] { (this->*click)(checked); });
            syncSettingsControls();
        });
    };
    handler(cbUseFixedPasswords, &TfrmMain::cbUseFixedPasswordsClick);
    handler(cbFileDelete, &TfrmMain::cbFileDeleteClick);
    handler(cbUseTempFolder, &TfrmMain::cbUseTempFolderClick);
    handler(cbUseThisPath, &TfrmMain::cbUseThisPathClick);
    connect(btnNewPassword, &QPushButton::clicked, this,
            [this] { guarded([this] { btnNewPasswordClick(); }); });
    connect(btnSelectPath, &QPushButton::clicked, this, [this] {
        guarded([this] { btnSelectPathClick(); });
        syncSettingsControls();
    });
    connect(Button5, &QPushButton::clicked, this, [this] { guarded([this] { Button5Click(); }); });
}

void TfrmMain::showWorkFolderInCaption() {
#ifndef Q_OS_WIN
    // The per-user working folder this system uses, where Windows shows its
    // own example.
    cbUseTempFolder->setText(QStringLiteral("Verwende den lokalen TEMP Ordner (%1)")
                                 .arg(QDir::toNativeSeparators(FSession.perUserWorkFolder())));
#endif
}

void TfrmMain::syncSettingsControls() {
    const TSession::Settings& settings = FSession.settings();
    cbUseFixedPasswords->setChecked(settings.fixedPasswords);
    cbFileDelete->setChecked(settings.fileDelete);
    cbUseTempFolder->setChecked(settings.useTempFolder);
    cbUseThisPath->setChecked(settings.useThisPath);
    edtUseThisPath->setText(settings.vaultPathText);
    btnNewPassword->setEnabled(settings.fixedPasswords);
    btnSelectPath->setEnabled(settings.useThisPath);
}

void TfrmMain::cbUseFixedPasswordsClick(bool checked) {
    FSession.setOption(TSession::Option::FixedPasswords, checked);
}

void TfrmMain::cbFileDeleteClick(bool checked) {
    FSession.setOption(TSession::Option::FileDelete, checked);
}

void TfrmMain::cbUseTempFolderClick(bool checked) {
    FSession.setOption(TSession::Option::UseTempFolder, checked);
}

void TfrmMain::cbUseThisPathClick(bool checked) {
    FSession.setOption(TSession::Option::UseThisPath, checked);
}

void TfrmMain::btnNewPasswordClick() {
    const auto password = inputBox(
        QStringLiteral("Kennwort hinzufügen"),
        QStringLiteral("Geben Sie ein Kennwort ein, dass von Tresorix akzeptiert werden soll"),
        QString());
    if (password)
        showMessage(FSession.addAcceptedPassword(*password) == TSession::AddPasswordResult::Added
                        ? QStringLiteral("Kennwort wurde hinzugefügt")
                        : QStringLiteral("Kennwort zu kurz"));
}

void TfrmMain::btnSelectPathClick() {
    const auto folder = chooseFolder(QStringLiteral("Verzeichnis auswählen"));
    if (folder && !folder->isEmpty()) {
        FSession.setVaultParent(*folder);
        updateTitle();
    }
}
