// MAIN: teldo, the console downloader. Takes the S-record file named on the command line,
// connects to the loader on COM1 at 38400 baud and sends the file in four segments of 16 KiB,
// reading the file once per segment. Exit status 1 after a complete download, 0 otherwise.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dos/comm.h"
#include "dos/platform.h"
#include "image/srec.h"
#include "image/text_line.h"
#include "link/protocol.h"
#include "teldo_version.h"
#ifdef _WIN32
#include "image/host_names.h"
#endif

namespace teldo {

// The operations of MAIN (results: 1 = success).
uint8_t Connect();
uint8_t loadS19rec(int8_t sz);
uint8_t loadS19(int8_t sz);
uint8_t DownloadBuffer(int8_t sz);

namespace {

constexpr int kSegments = 4;
constexpr int kSegmentSize = 0x4000;
constexpr int kSegmentShift = 14;
constexpr int kPagesPerSegment = 128;
constexpr int kPathSize = 100;  // 99 characters and the terminating zero
constexpr int kLineBufferSize = kRecordLineLimit;
constexpr int8_t kNoSegment = -1;  // a pass that reads the file and keeps no byte
constexpr int kStatusReplyBytes = kStatusReplyLength;
constexpr int32_t kReplyTimeoutMs = 500;
constexpr int kEsc = 27;
constexpr int kHelpWidth = 77;  // between the box's sides

// Module state of MAIN.
struct MainState {
    char datapath[kPathSize];
    int8_t com;
    uint32_t baud;
    uint8_t* adat;
    uint8_t* flegek;
    FILE* fdata;
    char srec[kLineBufferSize];
    RecordPass pass;
    uint32_t bytecount;  // wide enough for all 65536 addresses
};

MainState m;

// The record grammar's destination for one segment: addresses wrap past 0xFFFF, and only
// bytes of segment sz are kept (none for kNoSegment).
class SegmentSink final : public RecordSink {
public:
    explicit SegmentSink(int8_t sz) : sz_(sz) {}
    bool store(uint32_t address, uint8_t value) override {
        const uint16_t target = static_cast<uint16_t>(address & 0xFFFF);
        if ((target >> kSegmentShift) == sz_) {
            m.adat[target & (kSegmentSize - 1)] = value;
            m.flegek[target & (kSegmentSize - 1)] = 1;
        }
        return true;
    }
private:
    int8_t sz_;
};

void printRule(const char* left, const char* right) {
    const BoxChars& box = boxChars();
    printf("%s", left);
    for (int i = 0; i < kHelpWidth; ++i) printf("%s", box.horizontal);
    printf("%s\n", right);
}

void printField(const char* text) {
    const BoxChars& box = boxChars();
    printf("%s%s%s\n", box.vertical, text, box.vertical);
}

void printHelp() {
    const BoxChars& box = boxChars();
    printRule(box.topLeft, box.topRight);
    printField("                 HC908 Letolto Program   V1.00    2002.09.26.                ");
    printRule(box.teeLeft, box.teeRight);
    printField(" Hasznalat:  teldo.exe filename                                              ");
    printField(" -----opcio----- ---jelentes---  ---------------magyarazat--------------     ");
    printField("    MEG NINCS       MEG NINCS                   MEG NINCS                    ");
    printField(" Letolti az S19 fajlt a PLC-be: COM1, 38400 baud, 8N1, 128 bajtos lapokban.  ");
    printRule(box.bottomLeft, box.bottomRight);
}

// The box above is the program's own help; this is the usual one of a command line.
void printUsage() {
    printf("Usage: teldo FILE.s19\n"
           "       teldo -?  |  teldo --help  |  teldo --version\n"
           "\n"
           "Downloads an S-record file to the resident serial loader of a 68HC908 on COM1\n"
           "at 38400 baud, 8N1, in 128-byte pages, reading the file once for each 16 KiB\n"
           "quarter of the address space. Reset the target when \"Kapcsolodas...\" shows;\n"
           "Esc gives up. Messages are in Hungarian. A file that does not read whole (a bad\n"
           "record, no S9 end record) is refused before the port is opened.\n"
           "\n");
    printComHelp();
    printf("\n"
           "-? shows the help box. --help and --version count only as the sole argument;\n"
           "any other argument is a file name, and of several the last one is used.\n"
           "\n"
           "Exit status: 1 after a complete download, 0 in every other case.\n");
}

// false when the argument does not fit datapath.
bool takePath(const char* arg) {
    int n = 0;
    while (arg[n] != '\0') {
        if (n == kPathSize - 1) return false;
        ++n;
    }
    for (int i = 0; i <= n; ++i) m.datapath[i] = arg[i];
    return true;
}

// The whole file, read once by the record grammar before the port is touched: a file that
// does not load whole is refused here, not flashed in part.
bool checkFile() { return loadS19(kNoSegment) == 1; }

// All four segments: each read from the file, then sent. false when a page failed for good
// or a reading pass did not read the file whole (it changed since the check).
bool sendSegments() {
    for (int8_t szegmens = 0; szegmens < kSegments; ++szegmens) {
        for (int i = 0; i < kSegmentSize; ++i) {
            m.flegek[i] = 0;
            m.adat[i] = 0xFF;
        }
        if (loadS19(szegmens) != 1) return false;
        printf("A %d szegmens betoltese sikeres.                 \r", szegmens);
        if (DownloadBuffer(szegmens) != 1) return false;
        printf("A %d szegmens letoltese sikeres.                 \r", szegmens);
    }
    return true;
}

void freeBuffers() {
    free(m.adat);
    free(m.flegek);
    m.adat = nullptr;
    m.flegek = nullptr;
}

}  // namespace

uint8_t Connect() {
    uint32_t attempt = 0;
    for (;;) {
        attempt = attempt + 1;
        printf(attempt % 2 == 1 ? "Kapcsolodas . . .                                 \r" : "Kapcsolodas  . . .                                \r");
        if (kbhit()) {
            if (getch() == kEsc) return 0;
        }
        // A frame still going out after 500 ms shows up as the missing answer below.
        (void)put_block(kHandshakeRequest, kHandshakeLength);
        uint8_t answer[kHandshakeLength];
        if (get_block(answer, kHandshakeLength, kReplyTimeoutMs) == 0) {
            bool all = true;
            for (int i = 0; i < kHandshakeLength; ++i) {
                if (answer[i] != kHandshakeAnswerByte) all = false;
            }
            if (all) return 1;
        }
    }
}

uint8_t loadS19rec(int8_t sz) {
    SegmentSink sink(sz);
    switch (readRecord(m.fdata, m.srec, sink, m.pass)) {
    case RecordOutcome::Continue: return 0;
    case RecordOutcome::End: return 1;
    case RecordOutcome::NoTerminator:
        printf("Nincs terminator record a %s object fajlban!\n", m.datapath);
        return 1;
    case RecordOutcome::Bad: break;
    }
    printf("Rossz object record forma a %s fajlban!\n", m.datapath);
    return 1;
}

uint8_t loadS19(int8_t sz) {
    m.fdata = openTextFile(m.datapath);
    if (m.fdata == nullptr) {
        printf("Nem tudom megnyitni a %s fajlt!\n", m.datapath);
        return 0;
    }
    m.pass = RecordPass{};
    while (loadS19rec(sz) == 0) {
    }
    const int closed = fclose(m.fdata);
    m.fdata = nullptr;
    if (closed != 0) {
        printf("Nem tudom bezarni a %s fajlt!\n", m.datapath);
        return 0;
    }
    return m.pass.ended ? 1 : 0;
}

uint8_t DownloadBuffer(int8_t sz) {
    uint8_t frame[kPageWriteLength];
    uint8_t reply[kStatusReplyBytes];
    for (int lap = 0; lap < kPagesPerSegment; ++lap) {
        const int first = lap * kFramePageSize;
        bool kell = false;
        for (int i = 0; i < kFramePageSize; ++i) {
            if (m.flegek[first + i] == 1) {
                m.bytecount = m.bytecount + 1;
                kell = true;
            }
        }
        if (!kell) continue;
        const uint8_t cimhi = static_cast<uint8_t>((sz << 6) | (lap >> 1));
        const uint8_t cimlo = static_cast<uint8_t>((lap & 1) << 7);
        for (int re = 0;; ++re) {
            buildPageWrite(frame, sz * kPagesPerSegment + lap, m.adat + first);
            // Not examined: a frame that could not be queued ends in the reply's time-out.
            (void)put_block(frame, kPageWriteLength);
            if (get_block(reply, kStatusReplyBytes, kReplyTimeoutMs) != 0) {
                printf("Nem jott valasz a %02x%02x cimen.\n", cimhi, cimlo);
            } else if (reply[0] == kReplyHeader0 && reply[1] == kReplyHeader1 && reply[2] == cimhi &&
                       reply[3] == cimlo) {
                const TargetStatus status = static_cast<TargetStatus>(reply[4]);
                if (status == TargetStatus::Accepted) {
                    printf("Cim: %02x%02x                                      \r", cimhi, cimlo);
                    break;
                }
                if (status == TargetStatus::ChecksumError) {
                    printf("CS nem stimmel a %02x%02x cimen.\n", cimhi, cimlo);
                } else if (status == TargetStatus::AddressError) {
                    printf("Hibas cim a %02x%02x cimen.\n", cimhi, cimlo);
                } else if (status == TargetStatus::Timeout) {
                    printf("Timeout lett a %02x%02x cimen.\n", cimhi, cimlo);
                }
            } else {
                printf("Frame eleje nem stimmel a %02x%02x cimen.\n", cimhi, cimlo);
                printf("( AA 55 %02X %02X  helyett  %02X %02X %02X %02X )\n", cimhi, cimlo, reply[0],
                       reply[1], reply[2], reply[3]);
            }
            if (re >= kAttemptsPerPage - 1) return 0;
        }
    }
    return 1;
}

}  // namespace teldo

namespace {

int teldoMain(int argc, char** argv) {
    using namespace teldo;
    m.adat = static_cast<uint8_t*>(malloc(kSegmentSize));
    if (m.adat == nullptr) {
        printf("Malloc data hiba!\n");
        return 0;
    }
    m.flegek = static_cast<uint8_t*>(malloc(kSegmentSize));
    if (m.flegek == nullptr) {
        printf("Malloc flegek hiba!\n");
        freeBuffers();
        return 0;
    }
    m.com = 1;
    m.baud = benchLineRate(38400);
    m.bytecount = 0;

    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "--version") == 0)) {
        if (argv[1][2] == 'h') printUsage();
        else printf("teldo %s\n", kVersion);
        freeBuffers();
        return 0;
    }
    if (argc > 1 && (argv[1][0] == '/' || argv[1][0] == '-') && argv[1][1] == '?') {
        printHelp();
        freeBuffers();
        return 0;
    }
    if (argc < 2) {
        printf("Mit toltsek le?\n");
        freeBuffers();
        return 0;
    }
    for (int i = 1; i < argc; ++i) {
        if (!takePath(argv[i])) {
            printf("A fajlnev tul hosszu (legfeljebb 99 karakter)!\n");
            freeBuffers();
            return 0;
        }
    }
    // The PC the driver runs on, until the program ends (on a host, its lines and console
    // are given back as found then). Not before here: --help and -? leave the console alone.
    Machine machine;
    printf("****  teldo  ");
    printf("2002.09.25. V1.00  Com%d Baud=%u  ****\n", m.com, static_cast<unsigned>(m.baud));

    int status = 0;
    if (!checkFile()) {
        // nothing opened
    } else if (initSerial(m.com, m.baud, 0) != 0) {
        printf("Nem tudom megnyitni a COM%d portot!\n", m.com);
    } else if (Connect() == 0) {
        printf("USER BREAK!\n");
    } else {
        printf("Kapcsolodas sikeres.                                       \r");
        if (sendSegments()) {
            printf("OK!  %u byte letoltve.                            \n", static_cast<unsigned>(m.bytecount));
            status = 1;
        } else {
            printf("HIBA!\n");
            waitForKey();  // the port stays open meanwhile
        }
    }
    closeSerial();
    freeBuffers();
    return status;
}

}  // namespace

#ifdef _WIN32
// The arguments as UTF-16, so that any file name arrives whole (as UTF-8).
int wmain(int argc, wchar_t** argv) { return teldo::runWithUtf8Arguments(argc, argv, teldoMain); }
#else
int main(int argc, char** argv) { return teldoMain(argc, argv); }
#endif
