#include "app/session.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/securityUnit.h"
#include "persist/atomicFile.h"
#include "persist/streamUnit.h"
#include "persist/textFile.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kVaultFolderName = QStringLiteral("[hortbox]");

} // namespace

QString trimText(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString vaultRootFromPathFile(const QString& defaultRoot) {
    const QString pathFile = QStringLiteral("path.txt");
    if (!isExistingFile(pathFile))
        return defaultRoot;
    try {
        const QString parent = withDelimiter(trimText(loadTextLines(pathFile).text()));
        if (QFileInfo(parent).isDir())
            return parent + kVaultFolderName + QLatin1Char('/');
    } catch (const EAppError&) {
        // An unreadable "path.txt" leaves the default place.
    }
    return defaultRoot;
}

TSession::TSession(TUserInterface* ui) : vault(ui), FUi(ui) {}

template <class F> void TSession::duringStartup(F&& handler) {
    try {
        handler();
    } catch (const EAppError&) {
        // The value stays in the record and the box for this run.
    }
}

void TSession::formCreate(const QString& programFolder, const QStringList& arguments) {
    FTempPath = tempWorkFolder();

    const QString defaultRoot = withDelimiter(programFolder) + kVaultFolderName + QLatin1Char('/');
    vault.sMainFolder = defaultRoot;

    vault.sMainFolder = vaultRootFromPathFile(defaultRoot);

    loadMatching();
    createVaultFolders();

    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isExistingFile(arguments[i]))
            files.append(arguments[i]);

    loadSettings();

    const bool fixed = parser.GetBool(QStringLiteral("fixedpasswords"));
    const bool fileDelete = parser.GetBool(QStringLiteral("filedelete"));
    const bool useThisPath = parser.GetBool(QStringLiteral("busethispath"));
    const bool useTemp = parser.GetBool(QStringLiteral("usetemp"));
    if (fixed)
        duringStartup([&] { cbUseFixedPasswordsClick(true); });
    if (fileDelete)
        duringStartup([&] { cbFileDeleteClick(true); });
    if (useThisPath)
        duringStartup([&] { cbUseThisPathClick(true); });
    if (useTemp)
        duringStartup([&] { cbUseTempFolderClick(true); });
    bUseTempFolder = useTemp;

    if (cbUseThisPath) {
        const QString chosen = parser.GetString(QStringLiteral("usethispath"));
        vault.sMainFolder = !chosen.isEmpty() && QFileInfo(chosen).isDir()
                                ? withDelimiter(chosen) + kVaultFolderName + QLatin1Char('/')
                                : defaultRoot;
    }
    edtUseThisPath = vault.sMainFolder;

    for (const QString& argument : arguments)
        if (argument.toLower().contains(QStringLiteral("-config")))
            settingsGroupVisible = true;
}

void TSession::loadMatching() {
    validKeys.clear();
    const QString matching = vault.sMainFolder + QStringLiteral("matching");
    if (isExistingFile(matching)) {
        try {
            validKeys = loadTextLines(matching);
        } catch (const EAppError&) {
            // No accepted passwords can be read: none are known.
        }
    }
}

void TSession::createVaultFolders() {
    buildFolderPath(vault.sMainFolder, {}, true);
    createPrivateFolder(vault.sMainFolder + QStringLiteral("temp"));
    createPrivateFolder(vault.sMainFolder + QStringLiteral("import"));
}

void TSession::openVaultRoot(const QString& vaultRoot) {
    FTempPath = tempWorkFolder();
    vault.sMainFolder = withDelimiter(QDir::fromNativeSeparators(vaultRoot));
    loadMatching();
    createVaultFolders();
    loadSettings();
    cbUseFixedPasswords = parser.GetBool(QStringLiteral("fixedpasswords"));
    cbFileDelete = parser.GetBool(QStringLiteral("filedelete"));
    cbUseThisPath = parser.GetBool(QStringLiteral("busethispath"));
    cbUseTempFolder = parser.GetBool(QStringLiteral("usetemp"));
    bUseTempFolder = cbUseTempFolder;
    edtUseThisPath = vault.sMainFolder;
}

void TSession::formDestroy() {
    clearWorkCopies(bUseTempFolder, vault.sMainFolder);
    clearImportFolder(vault.sMainFolder);
}

TSession::LoginResult TSession::login(const QString& typed) {
    vault.setPassword(trimText(typed));
    if (vault.password().size() < 4) {
        FUi->showMessage(QStringLiteral("Kennwort zu kurz!"));
        return LoginResult::TooShort;
    }
    if (cbUseFixedPasswords && !validKeys.containsCaseInsensitive(hashPassword(vault.password()))) {
        FUi->showMessage(QStringLiteral("Kennwort wird nicht akzeptiert!"));
        return LoginResult::NotAccepted;
    }
    return LoginResult::LoggedIn;
}

void TSession::btnNewPasswordClick() {
    const auto input = FUi->inputBox(
        QStringLiteral("Kennwort hinzufügen"),
        QStringLiteral("Geben Sie ein Kennwort ein, dass von Tresorix akzeptiert werden soll"),
        QString());
    if (!input)
        return;
    const QString password = trimText(*input);
    if (password.size() < 4) {
        FUi->showMessage(QStringLiteral("Kennwort zu kurz"));
        return;
    }
    validKeys.append(hashPassword(password));
    saveMatching();
    FUi->showMessage(QStringLiteral("Kennwort wurde hinzugefügt"));
}

void TSession::saveMatching() {
    saveTextLines(vault.sMainFolder + QStringLiteral("matching"), validKeys);
}

void TSession::cbUseFixedPasswordsClick(bool checked) {
    cbUseFixedPasswords = checked;
    parser.Add(QStringLiteral("fixedpasswords"), checked);
    saveSettings();
}

void TSession::cbFileDeleteClick(bool checked) {
    cbFileDelete = checked;
    parser.Add(QStringLiteral("filedelete"), checked);
    saveSettings();
}

void TSession::cbUseTempFolderClick(bool checked) {
    cbUseTempFolder = checked; // bUseTempFolder keeps the value of the start
    parser.Add(QStringLiteral("usetemp"), checked);
    saveSettings();
}

void TSession::cbUseThisPathClick(bool checked) {
    cbUseThisPath = checked;
    parser.Add(QStringLiteral("busethispath"), checked);
    saveSettings();
}

void TSession::btnSelectPathClick() {
    const auto chosen = FUi->chooseFolder(QStringLiteral("Verzeichnis auswählen"));
    if (!chosen || chosen->isEmpty())
        return;
    const QString folder = withoutDelimiter(QDir::fromNativeSeparators(*chosen));
    edtUseThisPath = folder;
    parser.Add(QStringLiteral("usethispath"), folder);
    saveSettings();
    vault.sMainFolder = withDelimiter(folder) + kVaultFolderName + QLatin1Char('/');
}

void TSession::loadSettings() {
    const QString path = vault.sMainFolder + QStringLiteral("setting");
    if (!isExistingFile(path))
        return;
    try {
        auto stream = memoryStreamFromFile(path);
        QByteArray text;
        readAnsiString(*stream, text);
        parser.reset();
        parser.setData(text);
    } catch (...) {
        // An unreadable or short settings file: every setting reads as false or empty.
    }
}

void TSession::saveSettings() {
    auto stream = newMemoryStream();
    writeAnsiString(*stream, parser.getData());
    saveFileAtomically(vault.sMainFolder + QStringLiteral("setting"), stream->bytes(),
                       platform::TRawFile::Permissions::Normal);
}
