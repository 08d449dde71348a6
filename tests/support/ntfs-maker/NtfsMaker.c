/* Builds NTFS fixture volumes: formats an image with mkntfs, then follows a script on stdin
 * through libntfs-3g (folders, files, fragmented, sparse and compressed files, named streams,
 * deletions, and a bulk generator for large volumes).
 *
 * usage: lazarine-ntfs-maker IMAGE SIZE_BYTES [-s SECTOR_BYTES] [-c CLUSTER_BYTES] < script
 *        lazarine-ntfs-maker IMAGE --edit < script      (changes an existing volume)
 *
 * Script lines, fields separated by tabs; paths inside the volume use "/":
 *   mkdir      PATH
 *   compress   PATH                      mark a folder compressed (files created in it later are)
 *   file       PATH HOSTFILE             new file holding the host file's bytes
 *   writeat    PATH OFFSET HOSTFILE      write the host file's bytes at OFFSET of an existing file
 *   interleave PATH1 HOST1 PATH2 HOST2 CHUNK   two new files written CHUNK bytes in turn
 *   stream     PATH NAME HOSTFILE        named data stream on an existing file
 *   delete     PATH                      delete a file or an empty folder
 *   bulk       ROOT FOLDERS FILES DELETE_EVERY SIZE
 *              FILES files of SIZE bytes in all, spread evenly over FOLDERS folders (ROOT is
 *              made when missing)
 *              ROOT/dNNNNN/fNNNNNN.txt (numbered across the run); file i is deleted when
 *              i % DELETE_EVERY == 0
 * A line starting with "#" is a comment. The first failing line ends the program with status 1.
 */
/* The library headers expect these before them. */
#include <stdarg.h>
#include <stddef.h>
#include <sys/stat.h>
#include <time.h>

#include <ntfs-3g/types.h>

#include <ntfs-3g/attrib.h>
#include <ntfs-3g/dir.h>
#include <ntfs-3g/inode.h>
#include <ntfs-3g/logging.h>
#include <ntfs-3g/security.h>
#include <ntfs-3g/unistr.h>
#include <ntfs-3g/volume.h>

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

enum { kMaxFields = 8, kCopyChunkBytes = 1 << 20 };

static ntfs_volume* g_volume;

static int Fail(const char* what, const char* detail) {
    fprintf(stderr, "lazarine-ntfs-maker: %s: %s (%s)\n", what, detail, strerror(errno));
    return -1;
}

/* Splits "/a/b/c" into the parent "/a/b" and the leaf name "c" (the parent buffer is written). */
static const char* SplitPath(const char* path, char* parent, size_t parentBytes) {
    const char* slash = strrchr(path, '/');
    size_t parentLength = slash ? (size_t)(slash - path) : 0;
    if (parentLength + 1 >= parentBytes)
        parentLength = parentBytes - 2;
    memcpy(parent, path, parentLength);
    parent[parentLength] = '\0';
    if (parentLength == 0)
        strcpy(parent, "/");
    return slash ? slash + 1 : path;
}

static ntfs_inode* OpenPath(const char* path) {
    return ntfs_pathname_to_inode(g_volume, NULL, path);
}

/* Creates a file or folder at `path`; returns its open inode or NULL. */
static ntfs_inode* CreateAt(const char* path, mode_t type) {
    char parentPath[4096];
    const char* leaf = SplitPath(path, parentPath, sizeof parentPath);
    ntfs_inode* parent = OpenPath(parentPath);
    if (!parent) {
        Fail("no parent folder", parentPath);
        return NULL;
    }
    ntfschar* name = NULL;
    const int nameLength = ntfs_mbstoucs(leaf, &name);
    ntfs_inode* created = NULL;
    if (nameLength > 0)
        created = ntfs_create(parent, const_cpu_to_le32(0), name, (u8)nameLength, type);
    if (!created)
        Fail("cannot create", path);
    free(name);
    ntfs_inode_close(parent);
    return created;
}

static int WriteBytes(ntfs_inode* inode, ntfschar* streamName, u32 streamNameLength, s64 offset,
                      const unsigned char* bytes, s64 length) {
    ntfs_attr* data = ntfs_attr_open(inode, AT_DATA, streamName, streamNameLength);
    if (!data)
        return Fail("cannot open data", "");
    int result = 0;
    s64 done = 0;
    while (done < length) {
        const s64 written = ntfs_attr_pwrite(data, offset + done, length - done, bytes + done);
        if (written <= 0) {
            result = Fail("write failed", "");
            break;
        }
        done += written;
    }
    if (ntfs_attr_pclose(data) != 0 && result == 0)
        result = Fail("cannot close compressed data", "");
    ntfs_attr_close(data);
    return result;
}

/* Reads a whole host file; the caller frees the bytes. */
static unsigned char* ReadHostFile(const char* path, s64* length) {
    FILE* in = fopen(path, "rb");
    if (!in) {
        Fail("cannot read host file", path);
        return NULL;
    }
    fseek(in, 0, SEEK_END);
    *length = ftell(in);
    fseek(in, 0, SEEK_SET);
    unsigned char* bytes = malloc(*length > 0 ? (size_t)*length : 1);
    if (bytes && *length > 0 && fread(bytes, 1, (size_t)*length, in) != (size_t)*length) {
        free(bytes);
        bytes = NULL;
    }
    fclose(in);
    return bytes;
}

static int WriteHostFile(ntfs_inode* inode, ntfschar* stream, u32 streamLength, s64 offset,
                         const char* hostPath) {
    s64 length = 0;
    unsigned char* bytes = ReadHostFile(hostPath, &length);
    if (!bytes)
        return -1;
    int result = 0;
    for (s64 done = 0; done < length && result == 0; done += kCopyChunkBytes) {
        const s64 step = length - done < kCopyChunkBytes ? length - done : kCopyChunkBytes;
        result = WriteBytes(inode, stream, streamLength, offset + done, bytes + done, step);
    }
    free(bytes);
    return result;
}

static int DoMkdir(const char* path) {
    ntfs_inode* folder = CreateAt(path, S_IFDIR);
    return folder ? ntfs_inode_close(folder) : -1;
}

static int DoCompress(const char* path) {
    ntfs_inode* folder = OpenPath(path);
    if (!folder)
        return Fail("no such folder", path);
    const le32 attributes = folder->flags | FILE_ATTR_COMPRESSED;
    int result = ntfs_set_ntfs_attrib(folder, (const char*)&attributes, sizeof attributes, 0);
    if (result != 0)
        Fail("cannot mark compressed", path);
    ntfs_inode_close(folder);
    return result;
}

static int DoFile(const char* path, const char* hostPath) {
    ntfs_inode* file = CreateAt(path, S_IFREG);
    if (!file)
        return -1;
    const int result = WriteHostFile(file, AT_UNNAMED, 0, 0, hostPath);
    ntfs_inode_close(file);
    return result;
}

static int DoWriteAt(const char* path, const char* offsetText, const char* hostPath) {
    ntfs_inode* file = OpenPath(path);
    if (!file)
        return Fail("no such file", path);
    const int result = WriteHostFile(file, AT_UNNAMED, 0, strtoll(offsetText, NULL, 10), hostPath);
    ntfs_inode_close(file);
    return result;
}

static int DoInterleave(const char* path1, const char* host1, const char* path2, const char* host2,
                        const char* chunkText) {
    const s64 chunk = strtoll(chunkText, NULL, 10);
    s64 length1 = 0;
    s64 length2 = 0;
    unsigned char* bytes1 = ReadHostFile(host1, &length1);
    unsigned char* bytes2 = ReadHostFile(host2, &length2);
    ntfs_inode* file1 = bytes1 && bytes2 ? CreateAt(path1, S_IFREG) : NULL;
    ntfs_inode* file2 = file1 ? CreateAt(path2, S_IFREG) : NULL;
    int result = file2 && chunk > 0 ? 0 : -1;
    for (s64 at = 0; result == 0 && (at < length1 || at < length2); at += chunk) {
        if (at < length1)
            result = WriteBytes(file1, AT_UNNAMED, 0, at, bytes1 + at,
                                length1 - at < chunk ? length1 - at : chunk);
        if (result == 0 && at < length2)
            result = WriteBytes(file2, AT_UNNAMED, 0, at, bytes2 + at,
                                length2 - at < chunk ? length2 - at : chunk);
    }
    if (file1)
        ntfs_inode_close(file1);
    if (file2)
        ntfs_inode_close(file2);
    free(bytes1);
    free(bytes2);
    return result;
}

static int DoStream(const char* path, const char* streamText, const char* hostPath) {
    ntfs_inode* file = OpenPath(path);
    if (!file)
        return Fail("no such file", path);
    ntfschar* stream = NULL;
    const int streamLength = ntfs_mbstoucs(streamText, &stream);
    int result = streamLength > 0 ? 0 : -1;
    if (result == 0 && ntfs_attr_add(file, AT_DATA, stream, (u8)streamLength, NULL, 0) != 0)
        result = Fail("cannot add stream", streamText);
    if (result == 0)
        result = WriteHostFile(file, stream, (u32)streamLength, 0, hostPath);
    free(stream);
    ntfs_inode_close(file);
    return result;
}

static int DoDelete(const char* path) {
    char parentPath[4096];
    const char* leaf = SplitPath(path, parentPath, sizeof parentPath);
    /* The target first: its lookup opens and closes the parent, which the library caches; the
     * parent opened afterwards is then that same inode, not a second copy that goes stale. */
    ntfs_inode* target = OpenPath(path);
    ntfs_inode* parent = OpenPath(parentPath);
    if (!parent || !target) {
        if (parent)
            ntfs_inode_close(parent);
        if (target)
            ntfs_inode_close(target);
        return Fail("no such path", path);
    }
    ntfschar* name = NULL;
    const int nameLength = ntfs_mbstoucs(leaf, &name);
    /* ntfs_delete closes both inodes whatever happens. */
    const int result = ntfs_delete(g_volume, path, target, parent, name, (u8)nameLength);
    if (result != 0)
        Fail("cannot delete", path);
    free(name);
    return result;
}

/* Deterministic text content of a bulk file, so the benchmark can check restores. */
static void FillBulkBytes(unsigned char* bytes, s64 length, unsigned seed) {
    unsigned state = seed * 2654435761u + 1u;
    for (s64 i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        bytes[i] = (unsigned char)('a' + state % 26);
    }
}

static int DoBulk(const char* root, const char* foldersText, const char* filesText,
                  const char* deleteEveryText, const char* sizeText) {
    const long folders = strtol(foldersText, NULL, 10);
    const long files = strtol(filesText, NULL, 10);
    const long deleteEvery = strtol(deleteEveryText, NULL, 10);
    const s64 size = strtoll(sizeText, NULL, 10);
    if (folders <= 0 || files < 0)
        return Fail("bad bulk counts", foldersText);
    unsigned char* bytes = malloc(size > 0 ? (size_t)size : 1);
    ntfs_inode* existing = OpenPath(root);
    if (existing)
        ntfs_inode_close(existing);
    if (!bytes || (!existing && DoMkdir(root) != 0)) {
        free(bytes);
        return -1;
    }
    /* Files are numbered across the whole run and spread evenly over the folders. All are made
     * before any is deleted: the library hands freed records out again. */
    const long perFolder = (files + folders - 1) / folders;
    int result = 0;
    for (int deleting = 0; deleting <= 1 && result == 0; ++deleting) {
        for (long f = 0; f < files && result == 0; ++f) {
            char path[4200];
            snprintf(path, sizeof path, "%s/d%05ld", root, f / perFolder);
            if (!deleting && f % perFolder == 0)
                result = DoMkdir(path);
            snprintf(path + strlen(path), sizeof path - strlen(path), "/f%06ld.txt", f);
            if (result != 0 || (deleting && (deleteEvery <= 0 || f % deleteEvery != 0)))
                continue;
            if (deleting) {
                result = DoDelete(path);
                continue;
            }
            ntfs_inode* file = CreateAt(path, S_IFREG);
            if (!file) {
                result = -1;
                break;
            }
            FillBulkBytes(bytes, size, (unsigned)f);
            if (size > 0)
                result = WriteBytes(file, AT_UNNAMED, 0, 0, bytes, size);
            ntfs_inode_close(file);
        }
    }
    free(bytes);
    return result;
}

static int RunLine(char** field, int count) {
    const char* verb = field[0];
    if (!strcmp(verb, "mkdir") && count == 2)
        return DoMkdir(field[1]);
    if (!strcmp(verb, "compress") && count == 2)
        return DoCompress(field[1]);
    if (!strcmp(verb, "file") && count == 3)
        return DoFile(field[1], field[2]);
    if (!strcmp(verb, "writeat") && count == 4)
        return DoWriteAt(field[1], field[2], field[3]);
    if (!strcmp(verb, "interleave") && count == 6)
        return DoInterleave(field[1], field[2], field[3], field[4], field[5]);
    if (!strcmp(verb, "stream") && count == 4)
        return DoStream(field[1], field[2], field[3]);
    if (!strcmp(verb, "delete") && count == 2)
        return DoDelete(field[1]);
    if (!strcmp(verb, "bulk") && count == 6)
        return DoBulk(field[1], field[2], field[3], field[4], field[5]);
    fprintf(stderr, "lazarine-ntfs-maker: bad script line: %s (%d fields)\n", verb, count);
    return -1;
}

static int Format(const char* image, const char* sizeText, const char* sectorBytes,
                  const char* clusterBytes) {
    const int fd = open(image, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, strtoll(sizeText, NULL, 10)) != 0)
        return Fail("cannot create image", image);
    close(fd);
    const char* argv[16];
    int argc = 0;
    argv[argc++] = "mkntfs";
    argv[argc++] = "-F";
    argv[argc++] = "-q";
    argv[argc++] = "-f";
    if (sectorBytes) {
        argv[argc++] = "-s";
        argv[argc++] = sectorBytes;
    }
    if (clusterBytes) {
        argv[argc++] = "-c";
        argv[argc++] = clusterBytes;
    }
    argv[argc++] = image;
    argv[argc] = NULL;
    /* mkntfs talks about boot parameters an image does not need; only its status counts. */
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "mkntfs", &quiet, NULL, (char* const*)argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0)
        return Fail("cannot run mkntfs", image);
    int status = 0;
    if (waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "lazarine-ntfs-maker: mkntfs failed on %s\n", image);
        return -1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(
            stderr,
            "usage: lazarine-ntfs-maker IMAGE (SIZE_BYTES [-s SECTOR] [-c CLUSTER] | --edit)\n");
        return 2;
    }
    const char* sectorBytes = NULL;
    const char* clusterBytes = NULL;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "-s"))
            sectorBytes = argv[i + 1];
        else if (!strcmp(argv[i], "-c"))
            clusterBytes = argv[i + 1];
    }
    if (strcmp(argv[2], "--edit") != 0 && Format(argv[1], argv[2], sectorBytes, clusterBytes) != 0)
        return 1;
    if (getenv("LAZARINE_NTFS_MAKER_DEBUG")) {
        ntfs_log_set_handler(ntfs_log_handler_stderr);
        ntfs_log_set_levels(0xFFFF);
    }
    g_volume = ntfs_mount(argv[1], NTFS_MNT_NONE);
    if (!g_volume) {
        Fail("cannot open the new volume", argv[1]);
        return 1;
    }
    NVolSetCompression(g_volume);
    int result = 0;
    char line[16384];
    while (result == 0 && fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0' || line[0] == '#')
            continue;
        char* field[kMaxFields] = {0};
        int count = 0;
        char* rest = line;
        while (count < kMaxFields) {
            field[count++] = rest;
            char* tab = strchr(rest, '\t');
            if (!tab)
                break;
            *tab = '\0';
            rest = tab + 1;
        }
        result = RunLine(field, count);
    }
    if (ntfs_umount(g_volume, FALSE) != 0 && result == 0)
        result = Fail("cannot close the volume", argv[1]);
    return result == 0 ? 0 : 1;
}
