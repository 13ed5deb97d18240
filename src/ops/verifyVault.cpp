#include "ops/verifyVault.h"

#include "base/error.h"
#include "crypto/securityUnit.h"
#include "ops/scratchFolder.h"
#include "platform/cpuCount.h"
#include "platform/paths.h"
#include "vault/escapedName.h"
#include "vault/lookupTable.h"
#include "vault/vaultFile.h"
#include "vault/vaultLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vaultlayout;

QString escaped(const QString& name) {
    return QRegularExpression::escape(name);
}

// Names of our own beside stored files: "<storage>.lock" while a file is
// open, "<storage>.tmp~<hex>" (and "lookup.tmp~<hex>", in the root also for
// the settings, the accepted passwords and the journal of a password change)
// while one is written, "<storage>.passwd~" while a password change
// re-encrypts it.
const QRegularExpression kLockName(QStringLiteral("^([0-9]{10})%1$").arg(escaped(kLockSuffix)));
const QRegularExpression kTempName(QStringLiteral("^([0-9]{10}|%1|%2|%3|%4)%5[0-9a-f]+$")
                                       .arg(escaped(kTableName), escaped(kSettingsName),
                                            escaped(kAcceptedPasswordsName),
                                            escaped(kPasswordJournalName), escaped(kTempInfix)));
const QRegularExpression
    kRekeyedName(QStringLiteral("^([0-9]{10})%1$").arg(escaped(kRekeyedSuffix)));
const QString& kJournalName = kPasswordJournalName;

// The copies that sync programs make of a file changed on two machines at
// once, named after the file: "lookup (1)", "lookup.sync-conflict-20261213-
// 120000-ABCDEFG", "lookup (conflicted copy 2026-12-13 120000)", "lookup
// (Anna's conflicted copy 2026-12-13)", the same for a storage name.
const QRegularExpression kConflictCopyName(
    QStringLiteral("^([0-9]{10}|%1|%2|%3)(?: \\([0-9]+\\)"
                   "|\\.sync-conflict-[0-9]{8}-[0-9]{6}-[0-9A-Za-z]{7}"
                   "| \\([^()]*(?:conflicted copy|Konfliktkopie)[^()]*\\))$")
        .arg(escaped(kTableName), escaped(kSettingsName), escaped(kAcceptedPasswordsName)),
    QRegularExpression::CaseInsensitiveOption);

const QString kRepeatPasswd =
    QStringLiteral("wiederholen Sie \"passwd\" mit demselben alten und neuen Kennwort");

// What the vault root holds besides stored entries.
bool isRootFile(const QString& name) {
    return name == kSettingsName || name == kAcceptedPasswordsName || name == kTempFolderName ||
           name == kImportFolderName;
}

// A vault file the walk found, and what its check found.
struct TFoundFile {
    QString path, shown;
    bool ours;
    vaultfile::TCheck check;
};

// Checks vault files on threads of their own while the walk goes on: the
// walk hands over the files it finds in blocks, the threads take them as
// they come. The files are reported once all are checked, in the order
// they were found.
class TFileChecks {
public:
    explicit TFileChecks(const QByteArray& key) : FKey(key) {
        for (int t = std::min(platform::hardwareThreads(), 8); t > 0; --t)
            FThreads.emplace_back([this] { run(); });
    }
    ~TFileChecks() { stop(); }
    TFileChecks(const TFileChecks&) = delete;
    TFileChecks& operator=(const TFileChecks&) = delete;

    void add(std::vector<TFoundFile>& files) {
        if (files.empty())
            return;
        {
            std::lock_guard lock(FMutex);
            for (TFoundFile& f : files)
                FFiles.push_back(std::move(f));
        }
        files.clear();
        FChanged.notify_all();
    }

    // Waits until every file added is checked; raises what a check raised.
    const std::deque<TFoundFile>& waitForAll() {
        stop();
        if (FError)
            std::rethrow_exception(std::exchange(FError, nullptr));
        return FFiles;
    }

private:
    // Lets the threads end once every file added is checked, and joins them.
    void stop() {
        {
            std::lock_guard lock(FMutex);
            FAllAdded = true;
        }
        FChanged.notify_all();
        FThreads.clear();
    }

    void run() {
        std::vector<TFoundFile*> block;
        for (;;) {
            block.clear();
            {
                std::unique_lock lock(FMutex);
                FChanged.wait(lock, [this] { return FNext < FFiles.size() || FAllAdded; });
                // References to a deque's elements stay valid while it grows.
                for (; FNext < FFiles.size() && block.size() < kBlock; ++FNext)
                    block.push_back(&FFiles[FNext]);
                if (block.empty())
                    return;
            }
            try {
                for (TFoundFile* f : block)
                    f->check = vaultfile::checkFile(f->path, f->ours ? FKey : QByteArray());
            } catch (...) {
                std::lock_guard lock(FMutex);
                if (!FError)
                    FError = std::current_exception();
            }
        }
    }

    static constexpr std::size_t kBlock = 64;
    const QByteArray FKey;
    std::mutex FMutex;
    std::condition_variable FChanged;
    std::deque<TFoundFile> FFiles;
    std::size_t FNext = 0;
    bool FAllAdded = false;
    std::exception_ptr FError;
    std::vector<std::jthread> FThreads; // last: joined first
};

class TVerifier {
public:
    TVerifier(const QByteArray& key, const std::function<void(const QString&)>& decryptWhole)
        : FKey(key), FDecryptWhole(decryptWhole), FChecks(key) {}

    void folder(const QString& path, const QString& shown, bool atRoot) {
        ++FReport.folders;
        const QString here = withDelimiter(path);
        TLookupTable table;
        if (table.load(tablePathOf(here)) == TLookupTable::LoadState::Unreadable)
            problem(QStringLiteral("Tabelle nicht lesbar: %1%2").arg(shown, kTableName));

        // What lies on disk, read once, in name order; what each directory
        // entry is comes with it where the file system tells.
        std::vector<std::pair<QString, QFileInfo>> onDisk;
        QSet<QString> present;
        QDirIterator listing(here,
                             QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        while (listing.hasNext()) {
            const QFileInfo info = listing.nextFileInfo();
            onDisk.emplace_back(info.fileName(), info);
            present.insert(onDisk.back().first);
        }
        std::sort(onDisk.begin(), onDisk.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });

        // Display names of the lines, and the lines' own problems. Every line
        // is looked at as written, entries or not.
        QHash<QString, QString> names; // storage name -> display name ("" foreign)
        const QByteArray key = FKey;
        table.unsealAll(key);
        for (qsizetype i = 0; i < table.lineCount(); ++i) {
            const QString line = table.lineAt(i);
            const qsizetype equals = line.indexOf(QLatin1Char('='));
            if (equals < 0) {
                problem(QStringLiteral("Zeile %1 in %2%3 ist kein Eintrag: \"%4\"")
                            .arg(i + 1)
                            .arg(shown, kTableName, line.left(60)));
                continue;
            }
            const QString storage = line.left(equals);
            if (!isTenDigitStorageName(storage)) {
                problem(QStringLiteral("Zeile %1 in %2%3: Speichername ist keine zehnstellige "
                                       "Zahl: \"%4\"")
                            .arg(i + 1)
                            .arg(shown, kTableName, storage.left(60)));
                continue;
            }
            if (names.contains(storage)) {
                problem(QStringLiteral("Speichername %1 steht mehrfach in %2%3")
                            .arg(storage, shown, kTableName));
                continue;
            }
            const qsizetype entry = table.indexOfStorage(storage);
            const QString name = entry >= 0 ? table.displayNameAt(entry, key) : QString();
            names.insert(storage, name);
            if (name.isEmpty())
                ++FReport.foreignNames;
            if (!present.contains(storage)) // neither a file or folder nor a link
                problem(QStringLiteral("Eintrag ohne Datei oder Ordner: %1")
                            .arg(shownName(shown, name, storage)));
        }

        QList<QPair<QString, QString>> subfolders;
        std::vector<TFoundFile> found; // handed to the checks in blocks
        for (const auto& [entry, info] : onDisk) {
            const QString full = here + entry;
            if (atRoot && info.isDir() && !info.isSymLink() &&
                (entry == kImportFolderName || entry == kTempFolderName))
                leftoverScratch(full, entry);
            if (entry == kTableName || (atRoot && isRootFile(entry)))
                continue;
            if (atRoot && entry == kJournalName) {
                problem(QStringLiteral("Kennwortwechsel nicht abgeschlossen (%1 vorhanden): %2, "
                                       "um ihn zu beenden.")
                            .arg(kJournalName, kRepeatPasswd));
                continue;
            }
            // The names of leftovers; a storage name is none of them.
            if (!isTenDigitStorageName(entry)) {
                if (const auto rekeyed = kRekeyedName.match(entry); rekeyed.hasMatch()) {
                    problem(QStringLiteral("Übrig gebliebene Datei eines unterbrochenen "
                                           "Kennwortwechsels (%1): %2%3")
                                .arg(kRepeatPasswd, shown, escapedName(entry)));
                    continue;
                }
                if (const auto copy = kConflictCopyName.match(entry); copy.hasMatch()) {
                    const QString original = copy.captured(1);
                    problem(
                        QStringLiteral("Konfliktkopie eines Synchronisierungsprogramms (von %1): "
                                       "%2%3")
                            .arg(isTenDigitStorageName(original)
                                     ? shownName(shown, names.value(original), original)
                                     : shown + escapedName(original),
                                 shown, escapedName(entry)));
                    continue;
                }
                if (const auto lock = kLockName.match(entry); lock.hasMatch()) {
                    problem(QStringLiteral("Sperrdatei vorhanden (Datei geöffnet oder Absturz): %1")
                                .arg(shownName(shown, names.value(lock.captured(1)),
                                               lock.captured(1))));
                    continue;
                }
                if (const auto temp = kTempName.match(entry); temp.hasMatch()) {
                    problem(QStringLiteral("Übrig gebliebene temporäre Datei: %1%2")
                                .arg(shown, escapedName(entry)));
                    continue;
                }
                continue; // not ours to judge
            }
            if (!names.contains(entry)) {
                problem(QStringLiteral("%1 ohne Eintrag in der Tabelle: %2%3")
                            .arg(info.isDir() ? QStringLiteral("Ordner") : QStringLiteral("Datei"),
                                 shown, escapedName(entry)));
                continue;
            }
            const QString name = names.value(entry);
            if (info.isSymLink()) {
                problem(QStringLiteral("Verknüpfung statt Datei oder Ordner: %1")
                            .arg(shownName(shown, name, entry)));
            } else if (info.isDir()) {
                subfolders.append({full, shownName(shown, name, entry) + QLatin1Char('/')});
            } else if (info.isFile()) {
                found.push_back({full, shownName(shown, name, entry), !name.isEmpty(), {}});
                if (found.size() == 64)
                    FChecks.add(found);
            } else {
                problem(QStringLiteral("Keine gewöhnliche Datei: %1")
                            .arg(shownName(shown, name, entry)));
            }
        }
        FChecks.add(found);
        for (const auto& [sub, subShown] : subfolders)
            folder(sub, subShown, false);
    }

    // Reports the vault files found by folder() once their checks are done;
    // their problems follow those of the tables, in the order the files
    // were found.
    void checkFiles() {
        for (const TFoundFile& f : FChecks.waitForAll())
            file(f);
    }

    TVerifyReport report() const { return FReport; }

private:
    static QString shownName(const QString& shownFolder, const QString& name,
                             const QString& storage) {
        return shownFolder +
               (name.isEmpty() ? QStringLiteral("[%1]").arg(storage) : escapedName(name));
    }

    void file(const TFoundFile& f) {
        const QString& shown = f.shown;
        if (f.ours)
            ++FReport.files;
        switch (f.check) {
        case vaultfile::TCheck::Sound:
            break;
        case vaultfile::TCheck::BrokenFraming:
            problem(QStringLiteral("Datei beschädigt (Blöcke unvollständig): %1").arg(shown));
            return;
        case vaultfile::TCheck::BadPadding:
            problem(QStringLiteral("Datei beschädigt (lässt sich mit diesem Kennwort nicht "
                                   "entschlüsseln): %1")
                        .arg(shown));
            return;
        case vaultfile::TCheck::Unreadable:
            problem(QStringLiteral("Datei nicht lesbar: %1").arg(shown));
            return;
        }
        if (f.ours && FDecryptWhole) {
            try {
                FDecryptWhole(f.path);
            } catch (const EAppError& e) {
                problem(
                    QStringLiteral("Entschlüsseln fehlgeschlagen: %1: %2").arg(shown, e.text()));
            }
        }
    }

    void problem(const QString& text) { FReport.problems << text; }

    // What killed archive runs left in the vault's "import" or "temp" folder:
    // their scratch folders and, in "import", loose files (plain content).
    void leftoverScratch(const QString& path, const QString& shown) {
        for (const QString& folder : TScratchFolder::abandoned(path))
            problem(QStringLiteral("Übrig gebliebener Arbeitsordner eines abgebrochenen "
                                   "Dateiarchiv-Laufs (wird beim nächsten Start gelöscht): %1/%2/")
                        .arg(shown, QDir(folder).dirName()));
        if (shown != kImportFolderName)
            return;
        for (const QString& file :
             QDir(path).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name))
            problem(QStringLiteral("Übrig gebliebene Datei im Importordner (wird beim nächsten "
                                   "Start gelöscht): %1/%2")
                        .arg(kImportFolderName, file));
    }

    QByteArray FKey;
    std::function<void(const QString&)> FDecryptWhole;
    TVerifyReport FReport;
    TFileChecks FChecks; // last: its threads end first
};

} // namespace

TVerifyReport verifyVault(const QString& root, const QByteArray& key,
                          const std::function<void(const QString& vaultPath)>& decryptWhole) {
    TVerifier verifier(key, decryptWhole);
    verifier.folder(root, QString(), true);
    verifier.checkFiles();
    return verifier.report();
}
