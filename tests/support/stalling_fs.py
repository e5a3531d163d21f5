#!/usr/bin/python3
"""A FUSE file system holding one regular file, bundle.pem, whose reads never answer, as a
network mount whose server went away: stat and open succeed, read waits for ever. Each read
asked for first creates the file <marker>, so that a test knows a reader waits now.

    stalling_fs.py <mount point> <marker>

It stays in the foreground until the mount is unmounted, and then ends, reads waiting or not."""

import errno
import os
import stat
import sys
import threading
import time

import fusepy


class Stalling(fusepy.Operations):
    def __init__(self, marker):
        self.marker = marker
        self.now = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_atime": self.now,
                    "st_mtime": self.now, "st_ctime": self.now}
        if path == "/bundle.pem":
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": 4096,
                    "st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}
        raise fusepy.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "bundle.pem"]

    def open(self, path, flags):
        return 0

    def read(self, path, size, offset, fh):
        open(self.marker, "w").close()
        threading.Event().wait()


if __name__ == "__main__":
    fusepy.FUSE(Stalling(sys.argv[2]), sys.argv[1], foreground=True, nothreads=False)
    # Unmounted: the threads still waiting in read must not keep the process.
    os._exit(0)
