/*
 * torvan-avrsim: an Arduino board on a pseudo-terminal.
 *
 * Runs an AVR bootloader image in simavr with UART0 bridged to a pty, so that
 * a programmer client can talk to the real bootloader code. The board never
 * runs an application: whenever the bootloader leaves for one (time-out,
 * leave-programming-mode, watchdog) the harness resets it into the bootloader
 * again with the external-reset flag set, as pressing the reset button would.
 * A pty has no DTR line, so this stands in for the board's reset circuit;
 * SIGUSR1 is the reset button, for the moment a client pulses DTR.
 * SIGUSR2 writes the whole flash to the --dump file, so that a test can see
 * what the bootloader really programmed, not only what it reads back.
 *
 * Simulated time is held to wall-clock time so that the bootloaders' own
 * time-outs (watchdog, receive loops) behave as on a real board.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <sim_avr.h>
#include <sim_time.h>
#include <avr_flash.h>
#include <avr_uart.h>
#include <uart_pty.h>

#define MCUSR_ADDR 0x54  /* data address of MCUSR on the megaAVR parts of the Arduino boards */
#define MCUSR_EXTRF 0x02

static volatile sig_atomic_t g_stop = 0;
static volatile sig_atomic_t g_reset = 0;
static volatile sig_atomic_t g_dump = 0;

static void on_signal(int sig)
{
    if (sig == SIGUSR1)
        g_reset = 1;
    else if (sig == SIGUSR2)
        g_dump = 1;
    else
        g_stop = 1;
}

static uint64_t now_ns(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec;
}

static void usage(FILE* f)
{
    fprintf(f,
            "usage: torvan-avrsim --mcu NAME --hex FILE [options]\n"
            "  --mcu NAME      simavr core, e.g. atmega328p or atmega2560\n"
            "  --hex FILE      bootloader image (Intel HEX); it starts at its lowest address\n"
            "  --boot ADDR     bootloader start (byte address), if not the image's lowest address\n"
            "  --freq HZ       clock (default 16000000)\n"
            "  --link PATH     make a symlink to the pty at PATH\n"
            "  --dump FILE     on SIGUSR2 write the flash to FILE (whole, or not at all)\n"
            "  --fast          run as fast as possible instead of in real time\n"
            "  --verbose       report every restart on stderr\n"
            "Prints \"PTY <device>\" on stdout when ready; runs until SIGTERM/SIGINT.\n"
            "SIGUSR1 resets the board into its bootloader (the reset button).\n");
}

/* The flash as the part has it, written beside FILE and renamed, so that a
 * reader never sees half of it. */
static int dump_flash(avr_t* avr, const char* path)
{
    char tmp[4096];
    if (snprintf(tmp, sizeof tmp, "%s.part", path) >= (int)sizeof tmp)
        return 0;
    FILE* f = fopen(tmp, "wb");
    if (!f) {
        fprintf(stderr, "torvan-avrsim: cannot write %s: %s\n", tmp, strerror(errno));
        return 0;
    }
    const size_t size = (size_t)avr->flashend + 1;
    const int ok = fwrite(avr->flash, 1, size, f) == size;
    if (fclose(f) != 0 || !ok || rename(tmp, path) != 0) {
        fprintf(stderr, "torvan-avrsim: cannot write %s\n", path);
        unlink(tmp);
        return 0;
    }
    return 1;
}

static int hexval(const char* s, int n)
{
    int v = 0;
    for (int i = 0; i < n; i++) {
        char c = s[i];
        int d = c >= '0' && c <= '9' ? c - '0'
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
              : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

/* Room for code that runs past the end of flash (see load_hex). */
#define SPILL 4096

/* Intel HEX into flash (data, end, extended segment/linear address records;
 * start address records are ignored).
 *
 * Debian rebuilds the Arduino bootloaders with a newer compiler, and its
 * optiboot image for the ATmega328P came out 20 bytes larger than the 512-byte
 * boot section: code runs on past 0x7FFF, and the version word that optiboot
 * keeps at 0x7FFE overwrites an instruction. To run it as its compiler meant,
 * the code buffer extends past the end of flash (simavr does not wrap the
 * program counter; the flash size seen by SPM and LPM stays the part's), and
 * where records overlap the first one wins. Both are reported on stderr. */
static int load_hex(avr_t* avr, const char* path, uint32_t* lowest)
{
    FILE* f = fopen(path, "r");
    if (!f) {
        fprintf(stderr, "torvan-avrsim: cannot open \"%s\": %s\n", path, strerror(errno));
        return 0;
    }
    const uint32_t flashSize = avr->flashend + 1;
    const uint32_t room = flashSize + SPILL;
    uint8_t* code = realloc(avr->flash, room);
    uint8_t* loaded = calloc(room, 1);
    if (!code || !loaded) {
        fprintf(stderr, "torvan-avrsim: out of memory\n");
        fclose(f);
        free(loaded);
        return 0;
    }
    avr->flash = code;
    memset(code + flashSize, 0xFF, SPILL);

    char line[600];
    uint32_t base = 0, highest = 0, overlaps = 0;
    int lineNo = 0, ok = 0, any = 0;
    *lowest = UINT32_MAX;
    while (fgets(line, sizeof line, f)) {
        lineNo++;
        size_t len = strcspn(line, "\r\n");
        line[len] = 0;
        if (len == 0)
            continue;
        int count = len >= 11 && line[0] == ':' ? hexval(line + 1, 2) : -1;
        if (count < 0 || len != (size_t)(11 + 2 * count)) {
            fprintf(stderr, "torvan-avrsim: %s:%d: bad record\n", path, lineNo);
            break;
        }
        uint8_t rec[256 + 5];
        int sum = 0, bad = 0;
        for (int i = 0; i < count + 5; i++) {
            int b = hexval(line + 1 + 2 * i, 2);
            if (b < 0)
                bad = 1;
            rec[i] = (uint8_t)b;
            sum += b;
        }
        if (bad || (sum & 0xFF) != 0) {
            fprintf(stderr, "torvan-avrsim: %s:%d: bad checksum\n", path, lineNo);
            break;
        }
        uint32_t offset = ((uint32_t)rec[1] << 8) | rec[2];
        uint8_t type = rec[3];
        if (type == 0x00) {
            uint32_t addr = base + offset;
            if ((uint64_t)addr + (uint32_t)count > room) {
                fprintf(stderr, "torvan-avrsim: %s:%d: beyond the flash of %s\n", path, lineNo,
                        avr->mmcu);
                break;
            }
            for (int i = 0; i < count; i++) {
                if (loaded[addr + i]) {
                    overlaps++;
                    continue;
                }
                loaded[addr + i] = 1;
                code[addr + i] = rec[4 + i];
            }
            if (count > 0) {
                any = 1;
                if (addr < *lowest)
                    *lowest = addr;
                if (addr + (uint32_t)count > highest)
                    highest = addr + (uint32_t)count;
            }
        } else if (type == 0x01) {
            ok = any;
            break;
        } else if (type == 0x02 && count == 2) {
            base = (((uint32_t)rec[4] << 8) | rec[5]) << 4;
        } else if (type == 0x04 && count == 2) {
            base = (((uint32_t)rec[4] << 8) | rec[5]) << 16;
        } else if (type != 0x03 && type != 0x05) {
            fprintf(stderr, "torvan-avrsim: %s:%d: unknown record type %u\n", path, lineNo, type);
            break;
        }
    }
    fclose(f);
    free(loaded);
    if (!ok) {
        fprintf(stderr, "torvan-avrsim: %s: no usable image\n", path);
        return 0;
    }
    if (highest > flashSize)
        fprintf(stderr, "torvan-avrsim: note: image runs past the end of flash (to 0x%05x)\n", highest);
    if (overlaps)
        fprintf(stderr, "torvan-avrsim: note: %u overlapping bytes, first record kept\n", overlaps);
    return 1;
}

/* A page write programs the whole page from the part's page buffer, and a
 * word the bootloader did not fill is erased flash there: 0xFFFF. simavr
 * 1.6 clears its buffer words to 0x00FF instead, so a page written in part
 * would get FF 00 where a real part keeps FF FF. Before each SPM the words
 * not filled are set to 0xFFFF, as the part has them. */
static int (*g_flash_ioctl)(avr_io_t* io, uint32_t ctl, void* param);

static int flash_ioctl(avr_io_t* io, uint32_t ctl, void* param)
{
    if (ctl == AVR_IOCTL_FLASH_SPM) {
        avr_flash_t* p = (avr_flash_t*)io;
        for (int i = 0; i < p->spm_pagesize / 2; i++)
            if (!p->tmppage_used[i])
                p->tmppage[i] = 0xFFFF;
    }
    return g_flash_ioctl(io, ctl, param);
}

static void fix_page_buffer(avr_t* avr)
{
    for (avr_io_t* io = avr->io_port; io; io = io->next) {
        if (io->kind && strcmp(io->kind, "flash") == 0 && io->ioctl && io->ioctl != flash_ioctl) {
            g_flash_ioctl = io->ioctl;
            io->ioctl = flash_ioctl;
        }
    }
}

/* Reset into the bootloader as the reset pin would. */
static void restart(avr_t* avr)
{
    avr_reset(avr);
    avr->pc = avr->reset_pc;
    avr->data[MCUSR_ADDR] |= MCUSR_EXTRF;
}

int main(int argc, char** argv)
{
    const char* mcu = NULL;
    const char* hex = NULL;
    const char* link = NULL;
    const char* dump = NULL;
    long long boot = -1;
    unsigned long freq = 16000000ul;
    int fast = 0, verbose = 0;

    static const struct option opts[] = {
        {"mcu", required_argument, 0, 'm'},  {"hex", required_argument, 0, 'x'},
        {"boot", required_argument, 0, 'b'}, {"freq", required_argument, 0, 'f'},
        {"link", required_argument, 0, 'l'}, {"fast", no_argument, 0, 'F'},
        {"verbose", no_argument, 0, 'v'},    {"dump", required_argument, 0, 'd'},
        {"help", no_argument, 0, 'h'},
        {0, 0, 0, 0}};
    int c;
    while ((c = getopt_long(argc, argv, "m:x:b:f:l:d:Fvh", opts, NULL)) != -1) {
        switch (c) {
        case 'm': mcu = optarg; break;
        case 'x': hex = optarg; break;
        case 'b': boot = strtoll(optarg, NULL, 0); break;
        case 'f': freq = strtoul(optarg, NULL, 0); break;
        case 'l': link = optarg; break;
        case 'd': dump = optarg; break;
        case 'F': fast = 1; break;
        case 'v': verbose = 1; break;
        case 'h': usage(stdout); return 0;
        default: usage(stderr); return 2;
        }
    }
    if (!mcu || !hex || freq == 0) {
        usage(stderr);
        return 2;
    }

    /* End with the test that started us, whatever way it ends. */
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    signal(SIGTERM, on_signal);
    signal(SIGINT, on_signal);
    signal(SIGUSR1, on_signal);
    signal(SIGUSR2, on_signal);
    signal(SIGPIPE, SIG_IGN);
    /* Real time needs about half a core; on a machine busy with parallel
     * tests ask for it first (where allowed; the pty thread inherits it). */
    if (setpriority(PRIO_PROCESS, 0, -10) != 0 && verbose)
        fprintf(stderr, "torvan-avrsim: running at normal priority\n");

    avr_t* avr = avr_make_mcu_by_name(mcu);
    if (!avr) {
        fprintf(stderr, "torvan-avrsim: unknown MCU \"%s\"\n", mcu);
        return 1;
    }
    avr_init(avr);
    avr->frequency = (uint32_t)freq;
    avr->log = LOG_ERROR;
    fix_page_buffer(avr);

    uint32_t lowest = 0;
    if (!load_hex(avr, hex, &lowest))
        return 1;
    if (boot < 0)
        boot = lowest;
    if (boot > (long long)avr->flashend) {
        fprintf(stderr, "torvan-avrsim: boot address beyond flash\n");
        return 1;
    }
    avr->reset_pc = (avr_flashaddr_t)boot;

    static uart_pty_t pty;
    uart_pty_init(avr, &pty);
    uart_pty_connect(&pty, '0');
    /* uart_pty also links /tmp/simavr-uart0, a name that parallel runs share;
     * nobody here uses it. */
    char shared[128];
    ssize_t n = readlink("/tmp/simavr-uart0", shared, sizeof shared - 1);
    if (n > 0) {
        shared[n] = 0;
        if (strcmp(shared, pty.pty.slavename) == 0)
            unlink("/tmp/simavr-uart0");
    }
    /* The UART's poll-sleep would slow simulated time at every status read;
     * real time is kept below instead. */
    uint32_t flags = 0;
    avr_ioctl(avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~(uint32_t)(AVR_UART_FLAG_POLL_SLEEP | AVR_UART_FLAG_STDIO);
    avr_ioctl(avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);

    if (link) {
        unlink(link);
        if (symlink(pty.pty.slavename, link) != 0) {
            fprintf(stderr, "torvan-avrsim: cannot link %s: %s\n", link, strerror(errno));
            return 1;
        }
    }

    restart(avr);
    printf("PTY %s\n", pty.pty.slavename);
    fflush(stdout);

    uint64_t t0 = now_ns();
    avr_cycle_count_t c0 = avr->cycle;
    unsigned long restarts = 0;
    unsigned steps = 0;
    while (!g_stop) {
        int state = avr_run(avr);
        if (g_dump) {
            g_dump = 0;
            if (dump)
                dump_flash(avr, dump);
        }
        int pressed = g_reset;
        if (pressed || avr->pc < (avr_flashaddr_t)boot || state == cpu_Done || state == cpu_Crashed) {
            g_reset = 0;
            restarts++;
            if (verbose)
                fprintf(stderr, "torvan-avrsim: %.3f %s %lu (pc 0x%05x, state %d)\n", (double)now_ns() / 1e9,
                        pressed ? "reset" : "restart", restarts, (unsigned)avr->pc, state);
            restart(avr);
            t0 = now_ns();
            c0 = avr->cycle;
            continue;
        }
        if (fast || (++steps & 0x3FF) != 0)
            continue;
        uint64_t sim = avr_cycles_to_nsec(avr, avr->cycle - c0);
        uint64_t wall = now_ns() - t0;
        if (sim > wall + 1000000ull) {
            struct timespec d = {(time_t)((sim - wall) / 1000000000ull),
                                 (long)((sim - wall) % 1000000000ull)};
            nanosleep(&d, NULL);
        } else if (wall > sim + 100000000ull) {
            /* Fell behind (a loaded machine): do not race to catch up. */
            t0 = now_ns();
            c0 = avr->cycle;
        }
    }

    /* uart_pty_stop() would wait for a pty thread that ends only with the
     * process; leaving ends it. */
    if (link)
        unlink(link);
    return 0;
}
