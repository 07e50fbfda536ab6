/* One SG_IO request with a chosen time limit, its whole answer printed (the test guest's probe, Linux). */
/* fwload-cli keeps its SG_IO limit far above its own request limits; this probe
 * shows what the kernel itself does when a request runs out of time (its
 * abort, the host status it reports) and the node's transfer limits.
 * Usage: sg_probe DEVICE TIMEOUT_MS in|out|none LENGTH CDB-BYTE... (hexadecimal)
 * Prints: limits max_bytes=N reserved=N tablesize=N
 *         result=R errno=E status=0xSS host=0xHHHH driver=0xDDDD resid=N sense_len=N duration_ms=N sense=HEX...
 */
#include <errno.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static long long now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: sg_probe DEVICE TIMEOUT_MS in|out|none LENGTH CDB-BYTE...\n");
        return 2;
    }
    int fd = open(argv[1], O_RDWR);
    if (fd < 0) {
        fprintf(stderr, "sg_probe: %s: %s\n", argv[1], strerror(errno));
        return 1;
    }
    int max_bytes = -1, reserved = -1, tablesize = -1;
    ioctl(fd, BLKSECTGET, &max_bytes);
    ioctl(fd, SG_GET_RESERVED_SIZE, &reserved);
    ioctl(fd, SG_GET_SG_TABLESIZE, &tablesize);
    printf("limits max_bytes=%d reserved=%d tablesize=%d\n", max_bytes,
           reserved, tablesize);

    unsigned char cdb[16];
    int cdb_len = argc - 5;
    if (cdb_len > 16) cdb_len = 16;
    for (int i = 0; i < cdb_len; ++i) cdb[i] = (unsigned char)strtoul(argv[5 + i], NULL, 16);
    unsigned length = (unsigned)strtoul(argv[4], NULL, 0);
    unsigned char* data = calloc(length ? length : 1, 1);
    unsigned char sense[64] = {0};

    sg_io_hdr_t io;
    memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.dxfer_direction = strcmp(argv[3], "in") == 0    ? SG_DXFER_FROM_DEV
                         : strcmp(argv[3], "out") == 0 ? SG_DXFER_TO_DEV
                                                       : SG_DXFER_NONE;
    io.dxfer_len = io.dxfer_direction == SG_DXFER_NONE ? 0 : length;
    io.dxferp = data;
    io.cmd_len = (unsigned char)cdb_len;
    io.cmdp = cdb;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.timeout = (unsigned)strtoul(argv[2], NULL, 0);

    long long begin = now_ms();
    int result = ioctl(fd, SG_IO, &io);
    int error = result < 0 ? errno : 0;
    printf("result=%d errno=%d status=0x%02X host=0x%04X driver=0x%04X resid=%d sense_len=%d duration_ms=%lld sense=",
           result, error, io.status, io.host_status, io.driver_status, io.resid, io.sb_len_wr, now_ms() - begin);
    for (int i = 0; i < io.sb_len_wr; ++i) printf("%02X", sense[i]);
    printf("\n");
    free(data);
    close(fd);
    return 0;
}
