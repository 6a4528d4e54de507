/* A file system that stops answering, as a network share gone away does: while the gate file
 * (first argument) exists, every look-up below the root waits; once it is gone, names that begin
 * with "file" are small regular files and everything else is missing; every user may look (the
 * program under test may run as another). Nothing is cached, so every
 * stat of a path below it asks again.
 *   nestrel_hungfs GATE MOUNTPOINT */
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* g_gate;

static void* hung_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int hung_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    memset(st, 0, sizeof *st);
    if (strcmp(path, "/") == 0) {
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        return 0;
    }
    /* Each look-up told, so a test can see which ran. */
    printf("lookup %s\n", path);
    fflush(stdout);
    /* Held for two minutes at most: a fixture left behind ends by itself. */
    for (int i = 0; i < 6000 && access(g_gate, F_OK) == 0; ++i) {
        const struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    const char* name = strrchr(path, '/') + 1;
    if (strncmp(name, "file", 4) != 0)
        return -ENOENT;
    st->st_mode = S_IFREG | 0644;
    st->st_nlink = 1;
    st->st_size = 4;
    return 0;
}

static int hung_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)path;
    (void)offset;
    (void)fi;
    (void)flags;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    return 0;
}

static const struct fuse_operations hung_ops = {
    .getattr = hung_getattr,
    .readdir = hung_readdir,
    .init = hung_init,
};

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    g_gate = argv[1];
    char* args[] = {argv[0], "-f", "-o", "fsname=nestrel_hungfs,allow_other", argv[2], NULL};
    return fuse_main(5, args, &hung_ops, NULL);
}
