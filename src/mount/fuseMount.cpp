#include "mount/fuseMount.h"

#include "base/error.h"
#include "ops/mountedVault.h"

#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace mount {

namespace {

// A folder opened for listing: its entries as the listing's first call
// found them, given out from the offset each further call asks for, so
// that a folder that fills many of the kernel's buffers is listed once per
// opening (or rewind), not once per buffer.
struct TOpenFolder {
    bool listed = false;
    bool withAttributes = false;
    std::vector<TMountListing> entries;
};

// What every callback reaches: the vault, the lock that serialises it
// against the write-back of idle files, and the open folders' listings.
struct TContext {
    TMountedVault* vault = nullptr;
    std::mutex lock;
    std::unordered_map<std::uint64_t, TOpenFolder> openFolders;
    std::uint64_t nextFolder = 1;
};

TContext& context() {
    return *static_cast<TContext*>(fuse_get_context()->private_data);
}

QStringList pathOf(const char* path) {
    return QFile::decodeName(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A new name must come back as the same bytes when it is listed: a name
// that is not text in the system's encoding is refused.
bool isTextName(const char* path) {
    return QFile::encodeName(QFile::decodeName(path)) == QByteArray(path);
}

int errorOf(TMountStatus status) {
    switch (status) {
    case TMountStatus::Ok:
        return 0;
    case TMountStatus::NotFound:
        return -ENOENT;
    case TMountStatus::Exists:
        return -EEXIST;
    case TMountStatus::NotEmpty:
        return -ENOTEMPTY;
    case TMountStatus::IsFolder:
        return -EISDIR;
    case TMountStatus::NotFolder:
        return -ENOTDIR;
    case TMountStatus::Busy:
        return -EBUSY;
    case TMountStatus::InvalidName:
        return -EINVAL;
    case TMountStatus::CrossFolder:
        return -EXDEV;
    case TMountStatus::ReadOnly:
        return -EROFS;
    }
    return -EIO;
}

// Runs one operation under the lock; a failure of the disk or the vault
// becomes EIO, its German text goes to standard error.
template <class Body> int guarded(Body body) {
    TContext& c = context();
    const std::lock_guard<std::mutex> hold(c.lock);
    try {
        return body(*c.vault);
    } catch (const EAppError& e) {
        std::fprintf(stderr, "tresorix-cli: %s\n", e.text().toLocal8Bit().constData());
        return -EIO;
    } catch (const std::bad_alloc&) {
        return -ENOMEM;
    } catch (...) {
        return -EIO;
    }
}

// The largest read or write request the kernel sends.
constexpr int kRequestBytes = 1024 * 1024;

timespec timeOf(qint64 ns) {
    timespec t;
    t.tv_sec = time_t(ns / 1000000000);
    t.tv_nsec = long(ns % 1000000000);
    return t;
}

void fillStat(const TMountAttributes& a, struct stat* st) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = a.isFolder ? (S_IFDIR | 0700) : (S_IFREG | (a.writable ? 0600 : 0400));
    st->st_nlink = a.isFolder ? 2 : 1;
    // Asked once: every entry of a listing carries them.
    static const uid_t user = ::getuid();
    static const gid_t group = ::getgid();
    st->st_uid = user;
    st->st_gid = group;
    st->st_size = a.size;
    // The size programs take for their reads and writes (cp, cat): one
    // request of the largest size the kernel passes on, not many small ones.
    st->st_blksize = kRequestBytes;
    st->st_blocks = (a.size + 511) / 512;
    st->st_mtim = st->st_ctim = st->st_atim = timeOf(a.modifiedNs);
}

void* onInit(fuse_conn_info* connection, fuse_config* config) {
    // Larger requests: fewer trips through the kernel for large files.
    connection->max_write = kRequestBytes;
    connection->max_readahead = kRequestBytes;
    // Every listing comes with the entries' attributes: `ls -l` of a large
    // folder then needs no look-up per entry.
    connection->want &= ~unsigned(FUSE_CAP_READDIRPLUS_AUTO);
    config->use_ino = 0;
    config->hard_remove = 1; // an open file that is removed is gone, not renamed away
    config->attr_timeout = 1;
    config->entry_timeout = 1;
    config->negative_timeout = 0;
    return fuse_get_context()->private_data;
}

int onGetattr(const char* path, struct stat* st, fuse_file_info*) {
    return guarded([&](TMountedVault& v) {
        TMountAttributes a;
        const TMountStatus status = v.attributes(pathOf(path), &a);
        if (status == TMountStatus::Ok)
            fillStat(a, st);
        return errorOf(status);
    });
}

int onOpendir(const char*, fuse_file_info* fi) {
    TContext& c = context();
    const std::lock_guard<std::mutex> hold(c.lock);
    fi->fh = c.nextFolder++;
    c.openFolders[fi->fh];
    return 0;
}

int onReleasedir(const char*, fuse_file_info* fi) {
    TContext& c = context();
    const std::lock_guard<std::mutex> hold(c.lock);
    c.openFolders.erase(fi->fh);
    return 0;
}

// A listing the kernel asks for with attributes (`ls -l`, `find -size`)
// gets them with the names. Each entry goes out with its offset (the
// number of entries before it, plus one): only then does the kernel keep
// the attributes that come with it, so that no look-up per entry follows.
int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t offset,
              fuse_file_info* fi, fuse_readdir_flags flags) {
    TContext& c = context();
    return guarded([&](TMountedVault& v) {
        const bool plus = flags & FUSE_READDIR_PLUS;
        TOpenFolder& folder = c.openFolders[fi->fh];
        if (offset == 0 || !folder.listed || (plus && !folder.withAttributes)) {
            folder.listed = false;
            const TMountStatus status = v.listFolder(pathOf(path), &folder.entries, plus);
            if (status != TMountStatus::Ok)
                return errorOf(status);
            folder.listed = true;
            folder.withAttributes = plus;
        }
        // "." and ".." come first, then the entries.
        const off_t total = off_t(folder.entries.size()) + 2;
        for (off_t i = std::max<off_t>(offset, 0); i < total; ++i) {
            struct stat st;
            std::memset(&st, 0, sizeof st);
            if (i < 2) {
                st.st_mode = S_IFDIR;
                if (fill(buffer, i == 0 ? "." : "..", &st, i + 1, fuse_fill_dir_flags(0)))
                    break;
                continue;
            }
            const TMountListing& entry = folder.entries[std::size_t(i - 2)];
            if (plus)
                fillStat(entry.attributes, &st);
            else
                st.st_mode = entry.attributes.isFolder ? S_IFDIR : S_IFREG;
            if (fill(buffer, QFile::encodeName(entry.name).constData(), &st, i + 1,
                     plus ? FUSE_FILL_DIR_PLUS : fuse_fill_dir_flags(0)))
                break;
        }
        return 0;
    });
}

int onOpen(const char* path, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        const bool writing = (fi->flags & O_ACCMODE) != O_RDONLY;
        quint64 handle = 0;
        const TMountStatus status =
            v.openFile(pathOf(path), writing, writing && (fi->flags & O_TRUNC), &handle);
        fi->fh = handle;
        return errorOf(status);
    });
}

int onCreate(const char* path, mode_t, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        if (!isTextName(path))
            return -EINVAL;
        quint64 handle = 0;
        const TMountStatus status = v.createFile(pathOf(path), &handle);
        fi->fh = handle;
        return errorOf(status);
    });
}

int onRead(const char*, char* data, size_t size, off_t offset, fuse_file_info* fi) {
    return guarded(
        [&](TMountedVault& v) { return int(v.read(fi->fh, offset, data, qint64(size))); });
}

int onWrite(const char*, const char* data, size_t size, off_t offset, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        v.write(fi->fh, offset, data, qint64(size));
        return int(size);
    });
}

int onTruncate(const char* path, off_t length, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        if (fi) {
            v.resize(fi->fh, length);
            return 0;
        }
        return errorOf(v.resizeFile(pathOf(path), length));
    });
}

int onFlush(const char*, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        v.flush(fi->fh);
        return 0;
    });
}

int onFsync(const char*, int, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        v.writeBack(fi->fh);
        return 0;
    });
}

// A folder's fsync: the new files closed in it (and elsewhere) are stored.
int onFsyncdir(const char*, int, fuse_file_info*) {
    return guarded([&](TMountedVault& v) {
        v.storeClosedFiles();
        return 0;
    });
}

int onRelease(const char*, fuse_file_info* fi) {
    return guarded([&](TMountedVault& v) {
        v.close(fi->fh);
        return 0;
    });
}

int onMkdir(const char* path, mode_t) {
    return guarded([&](TMountedVault& v) {
        return isTextName(path) ? errorOf(v.makeFolder(pathOf(path))) : -EINVAL;
    });
}

int onRmdir(const char* path) {
    return guarded([&](TMountedVault& v) { return errorOf(v.removeFolder(pathOf(path))); });
}

int onUnlink(const char* path) {
    return guarded([&](TMountedVault& v) { return errorOf(v.removeFile(pathOf(path))); });
}

int onRename(const char* from, const char* to, unsigned int flags) {
    return guarded([&](TMountedVault& v) {
        if ((flags & RENAME_EXCHANGE) || !isTextName(to))
            return -EINVAL;
        if (flags & RENAME_NOREPLACE) {
            TMountAttributes a;
            if (v.attributes(pathOf(to), &a) == TMountStatus::Ok)
                return -EEXIST;
        }
        return errorOf(v.rename(pathOf(from), pathOf(to)));
    });
}

int onUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    return guarded([&](TMountedVault& v) {
        if (times && times[1].tv_nsec == UTIME_OMIT)
            return 0;
        const qint64 ns = !times || times[1].tv_nsec == UTIME_NOW
                              ? QDateTime::currentMSecsSinceEpoch() * 1000000
                              : qint64(times[1].tv_sec) * 1000000000 + times[1].tv_nsec;
        return errorOf(v.setModifiedTime(pathOf(path), ns));
    });
}

// Modes and owners are fixed (0600/0700, the user): changing them is
// accepted and changes nothing, as copying tools expect.
int onChmod(const char* path, mode_t, fuse_file_info*) {
    return guarded([&](TMountedVault& v) {
        TMountAttributes a;
        return errorOf(v.attributes(pathOf(path), &a));
    });
}

int onChown(const char* path, uid_t, gid_t, fuse_file_info*) {
    return onChmod(path, 0, nullptr);
}

// The free space of the file system that holds the vault.
int onStatfs(const char*, struct statvfs* st) {
    return guarded([&](TMountedVault& v) {
        return ::statvfs(QFile::encodeName(v.rootFolder()).constData(), st) == 0 ? 0 : -errno;
    });
}

fuse_operations operations() {
    fuse_operations ops;
    std::memset(&ops, 0, sizeof ops);
    ops.init = onInit;
    ops.getattr = onGetattr;
    ops.opendir = onOpendir;
    ops.readdir = onReaddir;
    ops.releasedir = onReleasedir;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.read = onRead;
    ops.write = onWrite;
    ops.truncate = onTruncate;
    ops.flush = onFlush;
    ops.fsync = onFsync;
    ops.fsyncdir = onFsyncdir;
    ops.release = onRelease;
    ops.mkdir = onMkdir;
    ops.rmdir = onRmdir;
    ops.unlink = onUnlink;
    ops.rename = onRename;
    ops.utimens = onUtimens;
    ops.chmod = onChmod;
    ops.chown = onChown;
    ops.statfs = onStatfs;
    return ops;
}

} // namespace

int serve(TMountedVault& vault, const QString& mountPoint, bool readOnly, QString* reason) {
    TContext ctx;
    ctx.vault = &vault;
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    // Frees what fuse_opt_add_arg collected.
    const auto freeArgs = qScopeGuard([&args] { fuse_opt_free_args(&args); });
    fuse_opt_add_arg(&args, "tresorix-cli");
    fuse_opt_add_arg(&args, "-o");
    fuse_opt_add_arg(&args, readOnly ? "fsname=tresorix,subtype=tresorix,ro"
                                     : "fsname=tresorix,subtype=tresorix");
    const fuse_operations ops = operations();
    fuse* const fs = fuse_new(&args, &ops, sizeof ops, &ctx);
    if (!fs) {
        *reason = QStringLiteral("FUSE kann nicht gestartet werden.");
        return 1;
    }
    const auto destroy = qScopeGuard([fs] { fuse_destroy(fs); });
    if (fuse_mount(fs, QFile::encodeName(mountPoint).constData()) != 0) {
        *reason = QStringLiteral("%1 kann nicht eingebunden werden.").arg(mountPoint);
        return 1;
    }
    const auto unmount = qScopeGuard([fs] { fuse_unmount(fs); });
    fuse_session* const session = fuse_get_session(fs);
    if (fuse_set_signal_handlers(session) != 0) {
        *reason = QStringLiteral("Signale können nicht abgefangen werden.");
        return 1;
    }
    const auto handlersGone = qScopeGuard([session] { fuse_remove_signal_handlers(session); });

    // Files left alone for a few seconds, and groups of closed new files
    // after a short quiet spell, are written back meanwhile.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stop = false;
    std::thread idle([&] {
        std::unique_lock<std::mutex> wait(stopLock);
        while (!stopSignal.wait_for(wait, std::chrono::milliseconds(100), [&] { return stop; })) {
            const std::lock_guard<std::mutex> hold(ctx.lock);
            try {
                vault.writeBackIdle(QDateTime::currentMSecsSinceEpoch());
            } catch (const std::exception& e) {
                // Tried again at the next turn; the mount goes on.
                std::fprintf(stderr, "tresorix-cli: %s\n", e.what());
            }
        }
    });
    const int result = fuse_loop(fs);
    {
        const std::lock_guard<std::mutex> hold(stopLock);
        stop = true;
    }
    stopSignal.notify_all();
    idle.join();
    if (result < 0) {
        *reason = QString::fromLocal8Bit(std::strerror(-result));
        return 1;
    }
    return 0;
}

} // namespace mount
