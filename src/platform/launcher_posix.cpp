// GIO first: its headers use names that Qt's keywords would replace.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "platform/launcher.h"

#include "base/error.h"
#include "platform/systemReason.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QThread>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace platform {

namespace {

class TChildProcess : public TStartedProgram {
public:
    explicit TChildProcess(pid_t pid) : FPid(pid) {}
    ~TChildProcess() override {
        // A program still running when its opener goes is left alone; it is
        // reaped without waiting when it has ended.
        if (!FEnded)
            ::waitpid(FPid, nullptr, WNOHANG);
    }
    // Polls waitpid without blocking every 10 ms, counting waited in those steps. With ms = 25 it
    // polls at 0, 10, 20 and 30, sleeping three times, about 30 ms. With ms = 0 it polls once and
    // does not sleep. After FEnded is set, later calls return at once.
    bool waitForEnd(int ms) override {
        for (int waited = 0; !FEnded; waited += 10) {
            int status = 0;
            const pid_t r = ::waitpid(FPid, &status, WNOHANG);
            // r == 0 means the child still runs. Any failure but EINTR (such as a child that
            // cannot be waited for any more) also counts as ended, so no caller waits on it
            // forever.
            if (r == FPid || (r < 0 && errno != EINTR)) {
                FEnded = true;
                break;
            }
            if (waited >= ms)
                break;
            QThread::msleep(10);
        }
        return FEnded;
    }

private:
    pid_t FPid;
    bool FEnded = false;
};

struct TGObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Owns a GObject reference and drops it with g_object_unref.
template <class T> using TGObject = std::unique_ptr<T, TGObjectUnref>;

struct TGErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// GLib's message follows the system's language: only what it means is told,
// in German, or nothing.
QString errorText(GError* error) {
    // Without a GError the reason is empty, so the messages built from it end after their first
    // sentence.
    if (!error)
        return {};
    // Among shell errors only an open quote is explained; any other shell error yields no text.
    if (error->domain == G_SHELL_ERROR)
        return error->code == G_SHELL_ERROR_BAD_QUOTING
                   ? QStringLiteral("Ein Anführungszeichen ist nicht geschlossen.")
                   : QString();
    // Spawn failures are mapped to errno values, so that systemReason gives the same wording as
    // for the program's own system calls.
    if (error->domain == G_SPAWN_ERROR)
        switch (error->code) {
        case G_SPAWN_ERROR_NOENT:
            return systemReason(ENOENT);
        case G_SPAWN_ERROR_ACCES:
        case G_SPAWN_ERROR_PERM:
            return systemReason(EACCES);
        case G_SPAWN_ERROR_NOEXEC:
            return systemReason(ENOEXEC);
        case G_SPAWN_ERROR_NOMEM:
            return systemReason(ENOMEM);
        default:
            return {};
        }
    if (error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NOT_FOUND)
        return systemReason(ENOENT);
    return {};
}

// Called by g_desktop_app_info_launch_uris_as_manager for each process it spawns; data points at
// the caller's GPid, which keeps the last pid given.
void rememberPid(GDesktopAppInfo*, GPid pid, gpointer data) {
    *static_cast<GPid*>(data) = pid;
}

// The words of command as a POSIX shell splits them (quotes and backslashes).
QStringList shellWords(const QString& command) {
    gint count = 0;
    gchar** argv = nullptr;
    GError* rawError = nullptr;
    const QByteArray text = command.toUtf8();
    if (!g_shell_parse_argv(text.constData(), &count, &argv, &rawError)) {
        // Owning the error here frees it even though the throw leaves the function.
        const std::unique_ptr<GError, TGErrorFree> error(rawError);
        throw EAppError(QStringLiteral("Der Befehl \"%1\" kann nicht gelesen werden. %2")
                            .arg(command, errorText(error.get())));
    }
    QStringList words;
    // The words are copied into Qt strings before the GLib vector is freed.
    for (gint i = 0; i < count; ++i)
        words << QString::fromUtf8(argv[i]);
    g_strfreev(argv);
    return words;
}

} // namespace

std::unique_ptr<TStartedProgram> startCommandOn(const QString& command, const QString& path) {
    // An all-blank command is never parsed; it gets the message below instead.
    QStringList words = command.trimmed().isEmpty() ? QStringList() : shellWords(command);
    if (words.isEmpty())
        throw EAppError(QStringLiteral("Kein Programm angegeben."));
    words << path;
    // All encoded words are stored before argv takes pointers into them. They must stay alive and
    // unchanged until posix_spawnp has returned.
    std::vector<QByteArray> encoded;
    for (const QString& word : words)
        encoded.push_back(QFile::encodeName(word));
    std::vector<char*> argv;
    for (QByteArray& word : encoded)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // argv[0] is looked up in PATH. The error comes back as the return value, not in errno. No
    // file actions are given, so the child keeps this process's standard streams.
    const int error = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    if (error != 0)
        throw EAppError(QStringLiteral("Das Programm \"%1\" kann nicht gestartet werden. %2")
                            .arg(words.front(), systemReason(error)));
    return std::make_unique<TChildProcess>(pid);
}

std::unique_ptr<TStartedProgram> openWithAssociatedProgram(const QString& path) {
    // Only a non-empty value counts; an empty one falls back to the desktop default.
    if (const QString command = qEnvironmentVariable("TRESORIX_OPEN_WITH"); !command.isEmpty())
        return startCommandOn(command, path);

    const QByteArray file = QFile::encodeName(path);
    gboolean uncertain = FALSE;
    // The type is guessed from the file name alone (no data is passed), and an uncertain guess is
    // still used.
    std::unique_ptr<gchar, decltype(&g_free)> type(
        g_content_type_guess(file.constData(), nullptr, 0, &uncertain), g_free);
    // FALSE: the application need not take URIs. Only a desktop application can be launched below,
    // so any other kind is refused like a missing one.
    TGObject<GAppInfo> app(g_app_info_get_default_for_type(type.get(), FALSE));
    if (!app || !G_IS_DESKTOP_APP_INFO(app.get())) {
        std::unique_ptr<gchar, decltype(&g_free)> description(
            g_content_type_get_description(type.get()), g_free);
        throw EAppError(QStringLiteral("Für diesen Dateityp (%1) ist keine Anwendung verknüpft.")
                            .arg(QString::fromUtf8(description ? description.get() : type.get())));
    }
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    // A one-element list on the stack; it points into uri, which outlives the call.
    GList uris{const_cast<char*>(uri.constData()), nullptr, nullptr};
    GPid pid = 0;
    GError* rawError = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves the child for TChildProcess to reap, and rememberPid fills
    // pid. A pid that stays 0 means no child of ours was spawned.
    const gboolean started = g_desktop_app_info_launch_uris_as_manager(
        G_DESKTOP_APP_INFO(app.get()), &uris, nullptr,
        GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr, nullptr, rememberPid,
        &pid, &rawError);
    const std::unique_ptr<GError, TGErrorFree> error(rawError);
    if (!started)
        throw EAppError(
            QStringLiteral("Die Anwendung \"%1\" kann nicht gestartet werden. %2")
                .arg(QString::fromUtf8(g_app_info_get_name(app.get())), errorText(error.get())));
    // An application started over D-Bus has no process of ours to wait for.
    if (pid <= 0)
        return nullptr;
    return std::make_unique<TChildProcess>(pid);
}

// First asks the session bus's FileManager1 service to show the file's URI, waiting at most 3000
// ms. Without a bus or a reply it opens the parent folder with its default application.
void showInFileManager(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray fileUri = QUrl::fromLocalFile(absolute).toEncoded();
    GError* rawError = nullptr;
    TGObject<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &rawError));
    // GErrors are kept only so that they are freed; reset frees the one before.
    std::unique_ptr<GError, TGErrorFree> error(rawError);
    if (bus) {
        GVariantBuilder items;
        g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&items, "s", fileUri.constData());
        rawError = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &items, ""),
            nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &rawError);
        error.reset(rawError);
        if (reply) {
            g_variant_unref(reply);
            return;
        }
    }
    // No file manager that selects items: open the folder instead.
    const QByteArray folderUri =
        QUrl::fromLocalFile(QFileInfo(absolute).absolutePath()).toEncoded();
    rawError = nullptr;
    // The outcome is ignored; error only takes ownership of any GError for freeing.
    g_app_info_launch_default_for_uri(folderUri.constData(), nullptr, &rawError);
    error.reset(rawError);
}

} // namespace platform
