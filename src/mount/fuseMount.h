// The FUSE front end of a mounted vault: serves a TMountedVault at a mount
// point with libfuse 3, for the user only, until the file system is
// unmounted (fusermount3 -u) or the process gets SIGINT, SIGTERM or SIGHUP.
// Each callback gathers its input and calls one operation of the vault.
#pragma once

#include <QString>

class TMountedVault;

namespace mount {

// Mounts and serves until unmounted; returns 0 then. Returns 1 with reason
// when the mount point cannot be mounted.
int serve(TMountedVault& vault, const QString& mountPoint, bool readOnly, QString* reason);

} // namespace mount
