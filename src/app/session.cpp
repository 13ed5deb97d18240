#include "app/session.h"

#include "app/workFolders.h"
#include "base/error.h"
#include "base/userInterface.h"
#include "crypto/passwordCheck.h"
#include "ops/lockFile.h"
#include "ops/scratchFolder.h"
#include "persist/atomicFile.h"
#include "persist/codePage.h"
#include "persist/streamUnit.h"
#include "persist/textFile.h"
#include "platform/paths.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <variant>

namespace {

const QString kVaultFolderName = QStringLiteral("[hortbox]");
const QString kUseThisPath = QStringLiteral("usethispath");
const QString kAutoLock = QStringLiteral("autolock");

// "autolock" of the record: a whole number of minutes, 0 or more; anything
// else, and a record without it, gives the default.
int autoLockMinutesOf(const TDataParser& record) {
    const TDataValue value = record.Get(kAutoLock);
    if (const auto* minutes = std::get_if<qint32>(&value); minutes && *minutes >= 0)
        return *minutes;
    return TSession::kDefaultAutoLockMinutes;
}

// Raises EAppError when folder, stored as the text value "usethispath",
// would not read back from the settings record unchanged: a character
// outside the record's code page would be written as "?", which the record
// reads as the end of the value, and the record has no escape for its tag
// markers.
void requireStorableVaultParent(const QString& folder) {
    const QString refused =
        QStringLiteral("Der Ordner \"%1\" kann nicht als Ort des Sicherungscontainers "
                       "eingetragen werden: ")
            .arg(QDir::toNativeSeparators(folder));
    QString lost;
    for (const char32_t c : folder.toUcs4()) {
        const QString character = QString::fromUcs4(&c, 1);
        if (fromCodePage(toCodePage(character)) != character && !lost.contains(character))
            lost += character;
    }
    if (!lost.isEmpty())
        throw EAppError(refused +
                        QStringLiteral("Die Einstellungsdatei kann die Zeichen \"%1\" nicht "
                                       "speichern.")
                            .arg(lost));
    TDataParser written;
    written.Add(kUseThisPath, folder);
    TDataParser read;
    read.setData(written.getData());
    if (read.GetString(kUseThisPath) != folder)
        throw EAppError(refused + QStringLiteral("Die Einstellungsdatei kann diesen Pfad nicht "
                                                 "unverändert speichern."));
}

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
        const QString parent =
            withDelimiter(trimText(loadTextLinesUtf8OrCodePage(pathFile).text()));
        if (QFileInfo(parent).isDir())
            return parent + kVaultFolderName + QLatin1Char('/');
    } catch (const EAppError&) {
        // An unreadable "path.txt" leaves the default place.
    }
    return defaultRoot;
}

QString defaultVaultParent(const QString& programFolder) {
    const QString folder = withDelimiter(programFolder);
    // An installed program's folder belongs to the system, whatever rights
    // the user has there (root has them all): the vault goes to the user's
    // own data folder instead.
    if (!isSystemFolder(folder) &&
        (QFileInfo(folder + kVaultFolderName).isDir() || QFileInfo(folder).isWritable()))
        return folder;
    return withDelimiter(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
           QStringLiteral("tresorix/");
}

TSession::TSession(TUserInterface* ui) : FUi(ui), FVault(ui) {}

void TSession::start(const QString& programFolder, const QStringList& arguments) {
    FPerUserWorkFolder = tempWorkFolder();

    const QString defaultRoot =
        defaultVaultParent(programFolder) + kVaultFolderName + QLatin1Char('/');
    FVault.setRoot(defaultRoot);

    FVault.setRoot(vaultRootFromPathFile(defaultRoot));

    loadMatching();
    createVaultFolders();

    for (qsizetype i = 1; i < arguments.size(); ++i)
        if (isExistingFile(arguments[i]))
            FQueuedFiles.append(arguments[i]);

    loadSettings();

    // Each option found true is set again as a click on its box would set
    // it; a settings file that cannot be written must not stop the start.
    const std::pair<Option, const char*> options[] = {
        {Option::FixedPasswords, "fixedpasswords"},
        {Option::FileDelete, "filedelete"},
        {Option::UseThisPath, "busethispath"},
        {Option::UseTempFolder, "usetemp"},
    };
    for (const auto& [option, key] : options) {
        if (!FRecord.GetBool(QLatin1String(key)))
            continue;
        try {
            setOption(option, true);
        } catch (const EAppError&) {
            // The value stays in the record and the settings for this run.
        }
    }
    FWorkCopiesInPerUserFolder = FSettings.useTempFolder;
    FSettings.autoLockMinutes = autoLockMinutesOf(FRecord);

    if (FSettings.useThisPath) {
        const QString chosen = FRecord.GetString(kUseThisPath);
        FVault.setRoot(!chosen.isEmpty() && QFileInfo(chosen).isDir()
                           ? withDelimiter(chosen) + kVaultFolderName + QLatin1Char('/')
                           : defaultRoot);
    }
    FSettings.vaultPathText = FVault.root();

    for (const QString& argument : arguments)
        if (argument.toLower().contains(QStringLiteral("-config")))
            FSettingsGroupVisible = true;
}

void TSession::loadMatching() {
    FAcceptedPasswords.clear();
    FMatchingRead = FVault.root() + vaultlayout::kAcceptedPasswordsName;
    if (isExistingFile(FMatchingRead)) {
        try {
            FAcceptedPasswords = loadTextLinesUtf8OrCodePage(FMatchingRead);
        } catch (const EAppError&) {
            // No accepted passwords can be read: none are known.
        }
    }
}

void TSession::createVaultFolders() {
    buildFolderPath(FVault.root(), {}, true);
    createPrivateFolder(FVault.root() + vaultlayout::kTempFolderName);
    createPrivateFolder(FVault.root() + vaultlayout::kImportFolderName);
}

void TSession::openVaultRoot(const QString& vaultRoot) {
    FPerUserWorkFolder = tempWorkFolder();
    FVault.setRoot(withDelimiter(QDir::fromNativeSeparators(vaultRoot)));
    loadMatching();
    createVaultFolders();
    loadSettings();
    FSettings.fixedPasswords = FRecord.GetBool(QStringLiteral("fixedpasswords"));
    FSettings.fileDelete = FRecord.GetBool(QStringLiteral("filedelete"));
    FSettings.useThisPath = FRecord.GetBool(QStringLiteral("busethispath"));
    FSettings.useTempFolder = FRecord.GetBool(QStringLiteral("usetemp"));
    FWorkCopiesInPerUserFolder = FSettings.useTempFolder;
    FSettings.autoLockMinutes = autoLockMinutesOf(FRecord);
    FSettings.vaultPathText = FVault.root();
}

void TSession::cleanUpAtExit() {
    clearWorkCopies(FWorkCopiesInPerUserFolder, FVault.root());
    clearEditFolders(FVault.root());
    clearImportFolder(FVault.root());
    removeAbandonedScratchFolders();
    removeLeftoverLockFiles();
}

void TSession::removeAbandonedScratchFolders() {
    // The vault's own folders as an archive run clears them at its start; the
    // per-user folder, shared by every vault, only when it is ours alone.
    TScratchFolder::removeAbandoned(FVault.root() + vaultlayout::kImportFolderName +
                                    QLatin1Char('/'));
    TScratchFolder::removeAbandoned(FVault.root() + vaultlayout::kTempFolderName +
                                    QLatin1Char('/'));
    const QString perUser = FPerUserWorkFolder.isEmpty() ? tempWorkFolder() : FPerUserWorkFolder;
    if (createPrivateFolder(perUser))
        TScratchFolder::removeAbandoned(perUser);
}

TSession::LoginResult TSession::login(const QString& typed) {
    FVault.setPassword(trimText(typed));
    if (FVault.password().size() < 4) {
        FUi->showMessage(QStringLiteral("Kennwort zu kurz!"));
        return LoginResult::TooShort;
    }
    if (FSettings.fixedPasswords && findAcceptingLine(FAcceptedPasswords, FVault.password()) < 0) {
        FUi->showMessage(QStringLiteral("Kennwort wird nicht akzeptiert!"));
        return LoginResult::NotAccepted;
    }
    replacePlainHashes(FVault.password());
    return LoginResult::LoggedIn;
}

void TSession::replacePlainHashes(const QString& password) {
    const auto isPlainHashOfPassword = [&password](const QString& line) {
        return isPlainPasswordHash(line) && passwordCheckAccepts(line, password);
    };
    if (std::none_of(FAcceptedPasswords.cbegin(), FAcceptedPasswords.cend(), isPlainHashOfPassword))
        return;
    try {
        const QString salted = makePasswordCheck(password);
        std::replace_if(FAcceptedPasswords.begin(), FAcceptedPasswords.end(), isPlainHashOfPassword,
                        salted);
        // The file is read again, so that lines another program added since
        // the start are kept.
        TStringList lines = loadTextLinesUtf8OrCodePage(FMatchingRead);
        std::replace_if(lines.begin(), lines.end(), isPlainHashOfPassword, salted);
        saveTextLines(FMatchingRead, lines);
    } catch (const EAppError&) {
        // A vault that cannot be written keeps its old lines until a login
        // in a later run.
    }
}

TSession::AddPasswordResult TSession::addAcceptedPassword(const QString& password) {
    const QString trimmed = trimText(password);
    if (trimmed.size() < 4)
        return AddPasswordResult::TooShort;
    FAcceptedPasswords.append(makePasswordCheck(trimmed));
    saveMatching();
    return AddPasswordResult::Added;
}

void TSession::saveMatching() {
    saveTextLines(FVault.root() + vaultlayout::kAcceptedPasswordsName, FAcceptedPasswords);
}

void TSession::setOption(Option option, bool value) {
    const char* key = "";
    switch (option) {
    case Option::FixedPasswords:
        FSettings.fixedPasswords = value;
        key = "fixedpasswords";
        break;
    case Option::FileDelete:
        FSettings.fileDelete = value;
        key = "filedelete";
        break;
    case Option::UseTempFolder:
        FSettings.useTempFolder = value; // the working folder of this run stays
        key = "usetemp";
        break;
    case Option::UseThisPath:
        FSettings.useThisPath = value;
        key = "busethispath";
        break;
    }
    FRecord.Add(QLatin1String(key), value);
    saveSettings();
}

void TSession::setAutoLockMinutes(int minutes) {
    FSettings.autoLockMinutes = minutes;
    // An attribute of that name of another type (written by hand) gives
    // way: Add would keep its type.
    FRecord.values.removeIf([](const TAttribute& attribute) {
        return attribute.name == kAutoLock && attribute.ttype != QLatin1String("int");
    });
    FRecord.Add(kAutoLock, qint32(minutes));
    saveSettings();
}

void TSession::setVaultParent(const QString& folder) {
    const QString parent = withoutDelimiter(QDir::fromNativeSeparators(folder));
    if (parent.isEmpty())
        return;
    requireStorableVaultParent(parent);
    FSettings.vaultPathText = parent;
    FRecord.Add(kUseThisPath, parent);
    saveSettings();
    FVault.setRoot(withDelimiter(parent) + kVaultFolderName + QLatin1Char('/'));
}

void TSession::loadSettings() {
    const QString path = FVault.root() + vaultlayout::kSettingsName;
    if (!isExistingFile(path))
        return;
    try {
        auto stream = memoryStreamFromFile(path);
        QByteArray text;
        readAnsiString(*stream, text);
        FRecord.reset();
        FRecord.setData(text);
    } catch (...) {
        // An unreadable or short settings file: every setting reads as false or empty.
    }
}

void TSession::saveSettings() {
    auto stream = newMemoryStream();
    writeAnsiString(*stream, FRecord.getData());
    saveFileAtomically(FVault.root() + vaultlayout::kSettingsName, stream->bytes(),
                       platform::TRawFile::Permissions::Normal);
}

QString TSession::workFolder() const {
    return FWorkCopiesInPerUserFolder
               ? FPerUserWorkFolder
               : FVault.root() + vaultlayout::kTempFolderName + QLatin1Char('/');
}
