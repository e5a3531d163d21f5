#!/usr/bin/python3
"""A FUSE file system that shows the folder under at the mount point, as network and cloud
mounts do: with hard links, and, unless use_ino is given, with inode numbers of libfuse's own
(one per name, so a file's second name shows another number, and all change at a remount).

    passthrough_fs.py <under> <mount point> [use_ino] [log=<file>] [rate=<bytes per second>]

With log, every write through the mount adds a line "write <path> <bytes>" to that file. With
rate, every read through the mount takes as long as that many bytes a second give it, as from
a slow network mount (one request at a time). It stays in the foreground until the mount is
unmounted."""

import errno
import os
import sys
import time

import fusepy


class Passthrough(fusepy.Operations):
    def __init__(self, under, log=None, rate=None):
        self.under = under
        self.log = log
        self.rate = rate

    def _path(self, path):
        return os.path.join(self.under, path.lstrip("/"))

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise fusepy.FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in (
            "st_mode", "st_ino", "st_nlink", "st_uid", "st_gid", "st_size",
            "st_atime", "st_mtime", "st_ctime")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {key: getattr(st, key) for key in (
            "f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree",
            "f_favail", "f_flag", "f_namemax")}

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.chown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def unlink(self, path):
        os.unlink(self._path(path))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_RDWR | os.O_CREAT, mode)

    def read(self, path, size, offset, fh):
        data = os.pread(fh, size, offset)
        if self.rate:
            time.sleep(len(data) / self.rate)
        return data

    def write(self, path, data, offset, fh):
        if self.log:
            with open(self.log, "a") as log:
                log.write("write %s %d\n" % (path, len(data)))
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self._path(path), length)
        else:
            os.ftruncate(fh, length)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    options = {"use_ino": True} if "use_ino" in sys.argv[3:] else {}
    logs = [arg[len("log="):] for arg in sys.argv[3:] if arg.startswith("log=")]
    rates = [int(arg[len("rate="):]) for arg in sys.argv[3:] if arg.startswith("rate=")]
    fusepy.FUSE(Passthrough(sys.argv[1], logs[0] if logs else None, rates[0] if rates else None), sys.argv[2],
                foreground=True, nothreads=True, **options)
